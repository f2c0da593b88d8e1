# Resource modules for the tests: 32-bit PE DLLs that hold nothing but resources, built from .rc
# files with the MinGW-w64 binutils in the native and in the cross build alike.
#
#   multilang_add_resource_module(<target> <rc-file> <output-dll>)
#       Compiles <rc-file> (UTF-8 with "#pragma code_page(65001)" when it holds non-ASCII text)
#       with i686-w64-mingw32-windres and links the result with i686-w64-mingw32-ld into a DLL
#       without entry point or code at <output-dll>, which Windows' LoadLibraryW and the POSIX
#       backend's reader both open. Adds the custom target <target>, built by default.
#
#   multilang_add_code_module(<target> <c-file> <rc-file> <output-dll>)
#       Like multilang_add_resource_module, but the DLL also carries the code of <c-file>, built
#       with i686-w64-mingw32-gcc, with its DllMain as entry point and no C run-time. Does
#       nothing when that compiler is missing.
#
#   multilang_add_broken_module(<target> <output-file>)
#       Writes a file that opens as a DOS header and whose PE header lies past its end, the
#       malformed module the tests expect to be refused.

if(CMAKE_SCRIPT_MODE_FILE)
    # Script mode, run by multilang_add_broken_module: "MZ", text, and at offset 0x3C an
    # e_lfanew of 0x40404040 ("@@@@").
    file(WRITE "${MULTILANG_BROKEN_OUTPUT}"
         "MZ: deliberately not a portable executable, for the tests.  @@@@\n")
    return()
endif()

# Set before the guard: every directory that includes this file needs the script's path.
set(_multilang_resource_module_script "${CMAKE_CURRENT_LIST_FILE}")
include_guard(GLOBAL)

find_program(MULTILANG_WINDRES NAMES i686-w64-mingw32-windres
             DOC "windres that writes 32-bit COFF resource objects")
find_program(MULTILANG_RESOURCE_LINKER NAMES i686-w64-mingw32-ld
             DOC "MinGW-w64 ld that links resource-only DLLs")

function(multilang_add_resource_module target rc_file output_dll)
    if(NOT MULTILANG_WINDRES OR NOT MULTILANG_RESOURCE_LINKER)
        message(FATAL_ERROR "Resource modules need i686-w64-mingw32-windres and "
                            "i686-w64-mingw32-ld (Debian: binutils-mingw-w64-i686)")
    endif()
    get_filename_component(rc_file "${rc_file}" ABSOLUTE)
    get_filename_component(output_dir "${output_dll}" DIRECTORY)
    set(object "${CMAKE_CURRENT_BINARY_DIR}/${target}.res.o")
    add_custom_command(
        OUTPUT "${output_dll}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${output_dir}"
        COMMAND "${MULTILANG_WINDRES}" --target=pe-i386 -O coff -i "${rc_file}" -o "${object}"
        COMMAND "${MULTILANG_RESOURCE_LINKER}" -m i386pe --shared --entry=0 -s
                --no-insert-timestamp "${object}" -o "${output_dll}"
        DEPENDS "${rc_file}"
        BYPRODUCTS "${object}"
        COMMENT "Resource module ${output_dll}"
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS "${output_dll}")
endfunction()

find_program(MULTILANG_MINGW_CC NAMES i686-w64-mingw32-gcc
             DOC "MinGW-w64 C compiler for test modules that carry code")

function(multilang_add_code_module target c_file rc_file output_dll)
    if(NOT MULTILANG_MINGW_CC OR NOT MULTILANG_WINDRES)
        return()
    endif()
    get_filename_component(c_file "${c_file}" ABSOLUTE)
    get_filename_component(rc_file "${rc_file}" ABSOLUTE)
    get_filename_component(output_dir "${output_dll}" DIRECTORY)
    set(object "${CMAKE_CURRENT_BINARY_DIR}/${target}.res.o")
    add_custom_command(
        OUTPUT "${output_dll}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${output_dir}"
        COMMAND "${MULTILANG_WINDRES}" --target=pe-i386 -O coff -i "${rc_file}" -o "${object}"
        COMMAND "${MULTILANG_MINGW_CC}" -shared -nostdlib -O2 -s -Wl,--entry,_DllMain@12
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
                -P "${_multilang_resource_module_script}"
        DEPENDS "${_multilang_resource_module_script}"
        COMMENT "Broken module ${output_file}"
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS "${output_file}")
endfunction()
