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
