# multilang_write_if_changed(FILE CONTENT): a generated file written only when its text
# changes, so that what depends on it is not rebuilt at every configure.
function(multilang_write_if_changed file content)
  set(written "")
  if(EXISTS ${file})
    file(READ ${file} written)
  endif()
  if(NOT content STREQUAL written)
    file(WRITE ${file} "${content}")
  endif()
endfunction()

# The portable formats over bytes: part of the POSIX library, and of both test builds.
set(MULTILANG_FORMATS_SOURCES
  src/formats/format_conversion.cpp
  src/formats/locale_names.cpp
  src/formats/pe_string_table.cpp
  src/formats/registry_export.cpp
  src/formats/utf.cpp
)

# The library's sources: the subsystems, then the one platform backend the build picks.
set(MULTILANG_SOURCES
  src/entry/entry.cpp
  src/boundary/error_message.cpp
  src/threads/record_list.cpp
  src/threads/thread_buffers.cpp
  src/trace/trace.cpp
  src/language/web_client_lang.cpp
  src/language/compose.cpp
  src/language/locations.cpp
  src/language/login.cpp
  src/language/registry.cpp
  src/language/resolution.cpp
  src/formats/login_text.cpp
  src/resource/loading.cpp
  src/resource/multilang.cpp
  src/server/routes.cpp
  src/server/server.cpp
  src/strings/formatting.cpp
  src/strings/loading.cpp
  src/strings/kept_pattern.cpp
  src/strings/pattern.cpp
)

if(WIN32)
  list(APPEND MULTILANG_SOURCES
    src/platform/win32/entry.cpp
    src/platform/win32/format_conversion.cpp
    src/platform/win32/held_path.cpp
    src/platform/win32/locations.cpp
    src/platform/win32/login_file.cpp
    src/platform/win32/modules.cpp
    src/platform/win32/msvc_bridge.cpp
    src/platform/win32/process.cpp
    src/platform/win32/registry.cpp
    src/platform/win32/system.cpp
  )
  set(MULTILANG_PLATFORM_LIBRARIES ole32 oleaut32 uuid)
  set(MULTILANG_BACKEND_INLINE_DIR src/platform/win32/inline)
  # Linked only into the DLLs: programs that link the objects keep their own run-time's.
  # The DLL indexes its modules' string tables with the portable reader, built here without
  # exceptions; programs that link the objects take the reader from the formats instead.
  set(MULTILANG_DLL_SOURCES src/platform/win32/allocation.cpp src/formats/pe_string_table.cpp)
  # The classes' decorated names for hosts built with Microsoft's compiler.
  set(MULTILANG_MSVC_NAMES ${CMAKE_CURRENT_LIST_DIR}/../src/platform/win32/msvc_names.def)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    # x64 decorates the same members mechanically otherwise: `this` and every pointer are
    # __ptr64 (E) and there is one calling convention, so QAE, QAA and UAE become QEAA and UEAA,
    # and PA and PB become PEA and PEB. The library's own names do not change.
    file(READ ${MULTILANG_MSVC_NAMES} names)
    string(REGEX REPLACE "@@([QU])A[EA]" "@@\\1EAA" names "${names}")
    set(before "")
    while(NOT names STREQUAL before)
      set(before "${names}")
      string(REGEX REPLACE "(@@[^ \n]*)P([AB])" "\\1PE\\2" names "${names}")
    endwhile()
    set(x64_names ${CMAKE_BINARY_DIR}/msvc_names_x64.def)
    multilang_write_if_changed(${x64_names} "${names}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${MULTILANG_MSVC_NAMES})
    set(MULTILANG_MSVC_NAMES ${x64_names})
  endif()
  set(MULTILANG_INJECTION_SOURCES src/testing/injection_win32.cpp)
else()
  list(APPEND MULTILANG_SOURCES
    ${MULTILANG_FORMATS_SOURCES}
    src/platform/posix/entry.cpp
    src/platform/posix/win32_errors.cpp
    src/platform/posix/file_io.cpp
    src/platform/posix/format_conversion.cpp
    src/platform/posix/locale.cpp
    src/platform/posix/locations.cpp
    src/platform/posix/login_file.cpp
    src/platform/posix/modules.cpp
    src/platform/posix/path_watch.cpp
    src/platform/posix/process.cpp
    src/platform/posix/registry.cpp
    src/platform/posix/system.cpp
    src/platform/posix/truncated_remainder.cpp
  )
  find_package(Threads REQUIRED)
  find_library(MULTILANG_PUGIXML pugixml REQUIRED)
  find_library(MULTILANG_EXPAT expat REQUIRED)
  set(MULTILANG_PLATFORM_LIBRARIES ${MULTILANG_PUGIXML} ${MULTILANG_EXPAT} Threads::Threads)
  # The same libraries built to be linked in, for the shipped library (Debian's are PIC).
  find_library(MULTILANG_PUGIXML_ARCHIVE libpugixml.a)
  find_library(MULTILANG_EXPAT_ARCHIVE libexpat.a)
  set(MULTILANG_INJECTION_SOURCES src/testing/injection_posix.cpp)
  set(MULTILANG_BACKEND_INLINE_DIR src/platform/posix/inline)
endif()
# The test build's side of the backend's injection table, and the seam the testing library
# exports: never part of the shipped library.
set(MULTILANG_SEAM_SOURCES src/testing/seam.cpp ${MULTILANG_INJECTION_SOURCES})
list(TRANSFORM MULTILANG_INJECTION_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/../)
list(TRANSFORM MULTILANG_FORMATS_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/../)
list(TRANSFORM MULTILANG_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/../)
list(TRANSFORM MULTILANG_SEAM_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/../)
list(TRANSFORM MULTILANG_DLL_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/../)
get_filename_component(MULTILANG_BACKEND_INLINE_DIR
                       ${CMAKE_CURRENT_LIST_DIR}/../${MULTILANG_BACKEND_INLINE_DIR} ABSOLUTE)
