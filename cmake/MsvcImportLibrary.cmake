# MultiLang.lib: the import library a Microsoft link uses. GNU ld's libMultiLang.dll.a names the
# decorated imports with an extra leading underscore, which such a link never asks for; the
# linker's own list of what the DLL exports goes through llvm-dlltool instead.
find_program(MULTILANG_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(MULTILANG_DLLTOOL_MACHINE i386:x86-64)
else()
  set(MULTILANG_DLLTOOL_MACHINE i386)
endif()

# Writes MultiLang.lib beside target's GNU import library.
function(multilang_msvc_import_library target)
  set(def ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports.def)
  target_link_options(${target} PRIVATE -Wl,--output-def,${def})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${MULTILANG_LLVM_DLLTOOL} -m ${MULTILANG_DLLTOOL_MACHINE} -D $<TARGET_FILE_NAME:${target}> -d ${def}
            -l $<TARGET_LINKER_FILE_DIR:${target}>/MultiLang.lib
    VERBATIM)
endfunction()
