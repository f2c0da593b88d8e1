# import(export(M)) has M's string table: exports each module of FIXTURES (DIR/NAME<L>.dll for
# each of LANGS) in each of FORMATS, alone and as a component's set, imports the result and
# compares `mlang dump` of the two modules. OUT is a scratch folder; RUNNER runs MLANG when set,
# and ROOT is put before the paths mlang is given (Wine's drive for the Unix root).
# A .pot of the set is written and merged into each exported .po as well, and each module's dump
# is read back as a TSV catalog.
cmake_policy(SET CMP0057 NEW)
if(RUNNER)
  set(mlang ${RUNNER} ${MLANG})
else()
  set(mlang ${MLANG})
endif()
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")

function(run)
  execute_process(COMMAND ${mlang} ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "mlang ${ARGN}: exit code ${code}\n${out}${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

function(same_strings original copy)
  run(dump "${ROOT}${original}")
  set(expected "${run_output}")
  run(dump "${ROOT}${copy}")
  if(NOT run_output STREQUAL expected)
    message(FATAL_ERROR "${copy} differs from ${original}\n--- expected:\n${expected}\n--- got:\n${run_output}")
  endif()
endfunction()

# A module's dump, read back as a TSV catalog, gives the module again.
function(dump_reads_back module)
  run(dump "${ROOT}${module}")
  file(WRITE "${OUT}/dump.tsv" "${run_output}")
  run(import "${ROOT}${OUT}/dump.tsv" --lang ${base} -o "${ROOT}${OUT}/dump.dll")
  same_strings("${module}" "${OUT}/dump.dll")
endfunction()

# Every .po mlang writes passes gettext's own checks, where gettext is installed.
find_program(MSGFMT msgfmt)
find_program(MSGCAT msgcat)
function(gettext_takes po)
  if(NOT MSGFMT OR NOT MSGCAT)
    return()
  endif()
  execute_process(COMMAND ${MSGFMT} -c --check-format -o /dev/null "${po}" RESULT_VARIABLE code
                  ERROR_VARIABLE err)
  execute_process(COMMAND ${MSGCAT} "${po}" RESULT_VARIABLE cat_code OUTPUT_QUIET
                  ERROR_VARIABLE cat_err)
  if(NOT code EQUAL 0 OR NOT cat_code EQUAL 0)
    message(FATAL_ERROR "gettext refuses ${po}:\n${err}${cat_err}")
  endif()
endfunction()

string(REPLACE "," ";" langs "${LANGS}")
string(REPLACE "," ";" formats "${FORMATS}")
list(GET langs 0 base)
foreach(lang ${langs})
  dump_reads_back("${DIR}/${NAME}${lang}.dll")
endforeach()
foreach(format ${formats})
  foreach(lang ${langs})
    set(module "${DIR}/${NAME}${lang}.dll")
    set(catalog "${OUT}/${NAME}${lang}.${format}")
    run(export "${ROOT}${module}" -o "${ROOT}${catalog}" --lang ${lang}
        --base "${ROOT}${DIR}/${NAME}${base}.dll")
    if(format STREQUAL "po")
      gettext_takes("${catalog}")
    endif()
    run(import "${ROOT}${catalog}" --lang ${lang} -o "${ROOT}${OUT}/${NAME}${lang}-${format}.dll")
    same_strings("${module}" "${OUT}/${NAME}${lang}-${format}.dll")
  endforeach()
  file(MAKE_DIRECTORY "${OUT}/${format}-set" "${OUT}/${format}-modules")
  run(export ${NAME} --langs ${LANGS} --dir "${ROOT}${DIR}" --format ${format}
      -o "${ROOT}${OUT}/${format}-set")
  run(import ${NAME} --langs ${LANGS} --dir "${ROOT}${OUT}/${format}-set" --format ${format}
      -o "${ROOT}${OUT}/${format}-modules")
  foreach(lang ${langs})
    same_strings("${DIR}/${NAME}${lang}.dll" "${OUT}/${format}-modules/${NAME}${lang}.dll")
  endforeach()
  if(format STREQUAL "po")
    # Merging the set's own template changes nothing a module shows.
    run(export ${NAME} --langs ${LANGS} --dir "${ROOT}${DIR}" --template -o "${ROOT}${OUT}")
    gettext_takes("${OUT}/${NAME}.pot")
    foreach(lang ${langs})
      gettext_takes("${OUT}/po-set/${NAME}${lang}.po")
      run(merge "${ROOT}${OUT}/po-set/${NAME}${lang}.po" "${ROOT}${OUT}/${NAME}.pot"
          -o "${ROOT}${OUT}/merged.po")
      if(NOT run_output MATCHES " 0 new, 0 fuzzy, 0 obsolete")
        message(FATAL_ERROR "merge with the set's own template: ${run_output}")
      endif()
      gettext_takes("${OUT}/merged.po")
      run(import "${ROOT}${OUT}/merged.po" --lang ${lang} -o "${ROOT}${OUT}/merged.dll")
      same_strings("${DIR}/${NAME}${lang}.dll" "${OUT}/merged.dll")
    endforeach()
  endif()
endforeach()
