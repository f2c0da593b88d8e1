# Modules only the library's own tests build, over ResourceModule.cmake's .rc steps. Not
# installed: a consumer has no use for a module that carries code or a broken one.
#
#   multilang_add_code_module(<target> <c-file> <rc-file> <output-dll>)
#       An .rc module whose DLL also carries the code of <c-file>, built with i686-w64-mingw32-gcc
#       (x86_64-w64-mingw32-gcc and its windres in a 64-bit Windows build, whose programs load
#       only 64-bit code), with its DllMain as entry point and no C run-time. Does nothing when
#       that compiler is missing.
#
#   multilang_add_broken_module(<target> <output-file>)
#       A file that opens as a DOS header and whose PE header lies past its end, the malformed
#       module the tests expect to be refused.

if(CMAKE_SCRIPT_MODE_FILE)
    # Script mode, run by multilang_add_broken_module: "MZ", text, and at offset 0x3C an
    # e_lfanew of 0x40404040 ("@@@@").
    file(WRITE "${MULTILANG_BROKEN_OUTPUT}"
         "MZ: deliberately not a portable executable, for the tests.  @@@@\n")
    return()
endif()

# Set before the guard: every directory that includes this file needs the script's path.
set(_multilang_test_modules_script "${CMAKE_CURRENT_LIST_FILE}")
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/ResourceModule.cmake)

find_program(MULTILANG_MINGW_CC NAMES i686-w64-mingw32-gcc
             DOC "MinGW-w64 C compiler for test modules that carry code")
find_program(MULTILANG_MINGW64_CC NAMES x86_64-w64-mingw32-gcc
             DOC "MinGW-w64 C compiler for 64-bit test modules that carry code")
find_program(MULTILANG_WINDRES64 NAMES x86_64-w64-mingw32-windres
             DOC "windres that writes 64-bit COFF resource objects")

function(multilang_add_code_module target c_file rc_file output_dll)
    if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(cc "${MULTILANG_MINGW64_CC}")
        set(windres "${MULTILANG_WINDRES64}")
        set(coff pe-x86-64)
        set(entry DllMain)
    else()
        set(cc "${MULTILANG_MINGW_CC}")
        set(windres "${MULTILANG_WINDRES}")
        set(coff pe-i386)
        set(entry _DllMain@12)
    endif()
    if(NOT cc OR NOT windres)
        return()
    endif()
    get_filename_component(c_file "${c_file}" ABSOLUTE)
    get_filename_component(rc_file "${rc_file}" ABSOLUTE)
    _multilang_windres_commands(compile object ${target} "${rc_file}" "${output_dll}"
                                "${windres}" ${coff})
    add_custom_command(
        OUTPUT "${output_dll}"
        ${compile}
        COMMAND "${cc}" -shared -nostdlib -O2 -s -Wl,--entry,${entry}
                -Wl,--no-insert-timestamp -o "${output_dll}" "${c_file}" "${object}" -lkernel32
        DEPENDS "${c_file}" "${rc_file}"
        BYPRODUCTS "${object}"
        COMMENT "Module with code ${output_dll}"
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS "${output_dll}")
endfunction()

function(multilang_add_broken_module target output_file)
    get_filename_component(output_dir "${output_file}" DIRECTORY)
    add_custom_command(
        OUTPUT "${output_file}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${output_dir}"
        COMMAND "${CMAKE_COMMAND}" "-DMULTILANG_BROKEN_OUTPUT=${output_file}"
                -P "${_multilang_test_modules_script}"
        DEPENDS "${_multilang_test_modules_script}"
        COMMENT "Broken module ${output_file}"
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS "${output_file}")
endfunction()
