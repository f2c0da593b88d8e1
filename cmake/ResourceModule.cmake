# Resource modules: 32-bit PE DLLs that hold nothing but a string table, which Windows'
# LoadLibraryW and the Linux build's reader both open. Installed with the MultiLang package, so
# find_package(MultiLang) brings these functions.
#
#   multilang_add_resource_module(<target> <source> <output-dll>
#                                 [LANGUAGE <tag>] [LANGID <id>] [FILE_VERSION <v>] [USE_FUZZY])
#       Builds <output-dll> from <source> and adds the custom target <target>, built by default.
#       - A catalog (.po, .pot, .json or .tsv) goes through `mlang build`, with no binutils.
#         LANGUAGE names the module's language (a .po may carry it in its header), LANGID
#         overrides the Windows language id, FILE_VERSION adds a version resource, USE_FUZZY
#         takes fuzzy .po translations.
#       - An .rc file (UTF-8 with "#pragma code_page(65001)" when it holds non-ASCII text) goes
#         through i686-w64-mingw32-windres and i686-w64-mingw32-ld, which the user must have.
#
#   multilang_check(<target> NAME <component> DIR <dir> LANGS <tag>... [REF <tag>]
#                   [OPTIONS <mlang check option>...] [DEPENDS <target>...])
#       A build step that runs `mlang check` over DIR/<component><tag>.dll for each language once
#       the DEPENDS targets are built, and fails the build when it finds anything.
#
#   Which mlang runs: MULTILANG_MLANG when set; else the build's own mlang target or the
#   package's MultiLang::mlang; a cross build (whose mlang would be a Windows program) looks
#   for mlang on the build machine's PATH, or is given -DMULTILANG_MLANG=<native mlang>.
#
#   multilang_add_code_module(<target> <c-file> <rc-file> <output-dll>)
#       For the library's own tests: an .rc module whose DLL also carries the code of <c-file>,
#       built with i686-w64-mingw32-gcc (x86_64-w64-mingw32-gcc and its windres in a 64-bit
#       Windows build, whose programs load only 64-bit code), with its DllMain as entry point and
#       no C run-time. Does nothing when that compiler is missing.
#
#   multilang_add_broken_module(<target> <output-file>)
#       For the library's own tests: a file that opens as a DOS header and whose PE header lies
#       past its end, the malformed module the tests expect to be refused.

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

# The mlang command for this directory's build steps, as a target name or a path.
function(_multilang_mlang out)
    if(MULTILANG_MLANG)
        set(${out} "${MULTILANG_MLANG}" PARENT_SCOPE)
    elseif(NOT CMAKE_CROSSCOMPILING AND TARGET mlang)
        set(${out} mlang PARENT_SCOPE)
    elseif(NOT CMAKE_CROSSCOMPILING AND TARGET MultiLang::mlang)
        set(${out} MultiLang::mlang PARENT_SCOPE)
    else()
        find_program(MULTILANG_MLANG mlang NO_CMAKE_FIND_ROOT_PATH
                     DOC "mlang that runs on the build machine")
        if(NOT MULTILANG_MLANG)
            message(FATAL_ERROR "Resource modules from catalogs need an mlang that runs here: "
                                "give -DMULTILANG_MLANG=<path of a native mlang>")
        endif()
        set(${out} "${MULTILANG_MLANG}" PARENT_SCOPE)
    endif()
endfunction()

# The commands that make output_dll's folder and compile rc_file to the COFF object of target,
# whose path goes to object_out; windres and its COFF target are the 32-bit ones unless given.
function(_multilang_windres_commands out object_out target rc_file output_dll)
    set(windres "${MULTILANG_WINDRES}")
    set(coff pe-i386)
    if(ARGC GREATER 5)
        set(windres "${ARGV5}")
        set(coff "${ARGV6}")
    endif()
    get_filename_component(output_dir "${output_dll}" DIRECTORY)
    set(object "${CMAKE_CURRENT_BINARY_DIR}/${target}.res.o")
    set(${out}
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${output_dir}"
        COMMAND "${windres}" --target=${coff} -O coff -i "${rc_file}" -o "${object}"
        PARENT_SCOPE)
    set(${object_out} "${object}" PARENT_SCOPE)
endfunction()

function(_multilang_rc_module target rc_file output_dll)
    if(NOT MULTILANG_WINDRES OR NOT MULTILANG_RESOURCE_LINKER)
        message(FATAL_ERROR "Resource modules from .rc files need i686-w64-mingw32-windres and "
                            "i686-w64-mingw32-ld (Debian: binutils-mingw-w64-i686); catalogs "
                            "(.po, .json, .tsv) need neither")
    endif()
    _multilang_windres_commands(compile object ${target} "${rc_file}" "${output_dll}")
    add_custom_command(
        OUTPUT "${output_dll}"
        ${compile}
        COMMAND "${MULTILANG_RESOURCE_LINKER}" -m i386pe --shared --entry=0 -s
                --no-insert-timestamp "${object}" -o "${output_dll}"
        DEPENDS "${rc_file}"
        BYPRODUCTS "${object}"
        COMMENT "Resource module ${output_dll}"
        VERBATIM)
endfunction()

function(multilang_add_resource_module target source output_dll)
    cmake_parse_arguments(PARSE_ARGV 3 arg "USE_FUZZY" "LANGUAGE;LANGID;FILE_VERSION" "")
    get_filename_component(source "${source}" ABSOLUTE)
    get_filename_component(extension "${source}" LAST_EXT)
    string(TOLOWER "${extension}" extension)
    if(extension STREQUAL ".rc")
        _multilang_rc_module(${target} "${source}" "${output_dll}")
    elseif(extension MATCHES "^[.](po|pot|json|tsv)$")
        _multilang_mlang(mlang)
        set(options)
        if(arg_LANGUAGE)
            list(APPEND options --lang ${arg_LANGUAGE})
        endif()
        if(arg_LANGID)
            list(APPEND options --langid ${arg_LANGID})
        endif()
        if(arg_FILE_VERSION)
            list(APPEND options --file-version ${arg_FILE_VERSION})
        endif()
        if(arg_USE_FUZZY)
            list(APPEND options --use-fuzzy)
        endif()
        get_filename_component(output_dir "${output_dll}" DIRECTORY)
        set(tool_dependency)
        if(TARGET ${mlang})
            set(tool_dependency ${mlang})
        endif()
        add_custom_command(
            OUTPUT "${output_dll}"
            COMMAND "${CMAKE_COMMAND}" -E make_directory "${output_dir}"
            COMMAND ${mlang} build "${source}" ${options} -o "${output_dll}"
            DEPENDS "${source}" ${tool_dependency}
            COMMENT "Resource module ${output_dll}"
            VERBATIM)
    else()
        message(FATAL_ERROR "multilang_add_resource_module: ${source} is no .rc, .po, .pot, .json "
                            "or .tsv file")
    endif()
    add_custom_target(${target} ALL DEPENDS "${output_dll}")
endfunction()

function(multilang_check target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAME;DIR;REF" "LANGS;OPTIONS;DEPENDS")
    if(NOT arg_NAME OR NOT arg_DIR OR NOT arg_LANGS)
        message(FATAL_ERROR "multilang_check needs NAME, DIR and LANGS")
    endif()
    _multilang_mlang(mlang)
    string(REPLACE ";" "," langs "${arg_LANGS}")
    set(modules)
    foreach(language ${arg_LANGS})
        list(APPEND modules "${arg_DIR}/${arg_NAME}${language}.dll")
    endforeach()
    set(ref)
    if(arg_REF)
        set(ref --ref ${arg_REF})
    endif()
    set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}.checked")
    add_custom_command(
        OUTPUT "${stamp}"
        COMMAND ${mlang} check ${arg_NAME} --dir "${arg_DIR}" --langs ${langs} ${ref} ${arg_OPTIONS}
        COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
        DEPENDS ${modules} ${arg_DEPENDS}
        COMMENT "mlang check ${arg_NAME} in ${langs}"
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS "${stamp}")
    if(arg_DEPENDS)
        add_dependencies(${target} ${arg_DEPENDS})
    endif()
endfunction()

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
                -P "${_multilang_resource_module_script}"
        DEPENDS "${_multilang_resource_module_script}"
        COMMENT "Broken module ${output_file}"
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS "${output_file}")
endfunction()
