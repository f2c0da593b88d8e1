# A run killed while writing OUT leaves OUT.partial: the next run for OUT removes it, even one that
# fails before it writes, and a run that writes replaces OUT whole. Only a regular file of that
# name is removed: a folder named OUT.partial stays, and the write refuses to go through it.
# CATALOG is a TSV catalog; OUT a scratch folder; RUNNER runs MLANG when set, ROOT is put before
# the paths mlang is given (Wine's drive for the Unix root).
if(RUNNER)
  set(mlang ${RUNNER} ${MLANG})
else()
  set(mlang ${MLANG})
endif()
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")

# expect(EXIT REGEX ARGS...)
function(expect exit regex)
  execute_process(COMMAND ${mlang} ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT code EQUAL exit OR NOT "${out}${err}" MATCHES "${regex}")
    message(FATAL_ERROR "mlang ${ARGN}: exit ${code}, expected ${exit} and ${regex}\n${out}${err}")
  endif()
endfunction()

function(stale path)
  string(REPEAT "x" 65536 block)
  file(WRITE "${path}" "")
  foreach(i RANGE 47)
    file(APPEND "${path}" "${block}")  # 3 MiB, as a killed build leaves
  endforeach()
endfunction()

# A failed run for OUT: its input is missing.
stale("${OUT}/failed.dll.partial")
expect(1 "absent.tsv: cannot be read" build "${ROOT}${OUT}/absent.tsv" --lang de -o "${ROOT}${OUT}/failed.dll")
if(EXISTS "${OUT}/failed.dll.partial")
  message(FATAL_ERROR "a failed build left the stale failed.dll.partial")
endif()

# A run that writes: OUT replaced, nothing beside it.
file(WRITE "${OUT}/written.dll" "old")
stale("${OUT}/written.dll.partial")
expect(0 "written.dll: 3 strings" build "${ROOT}${CATALOG}" --lang de-DE -o "${ROOT}${OUT}/written.dll")
file(READ "${OUT}/written.dll" head LIMIT 2)
if(EXISTS "${OUT}/written.dll.partial" OR NOT head STREQUAL "MZ")
  message(FATAL_ERROR "the build did not replace written.dll whole, or left written.dll.partial")
endif()

# An export that fails at its module, for its output.
stale("${OUT}/x.tsv.partial")
expect(1 "absent.dll" export "${ROOT}${OUT}/absent.dll" -o "${ROOT}${OUT}/x.tsv")
if(EXISTS "${OUT}/x.tsv.partial")
  message(FATAL_ERROR "a failed export left the stale x.tsv.partial")
endif()

# Not mlang's: a folder of that name is left, and named.
file(MAKE_DIRECTORY "${OUT}/folder.dll.partial/inside")
expect(1 "folder.dll: cannot be written: [^\n]*folder.dll.partial is in the way and is no file mlang left there: remove it"
       build "${ROOT}${CATALOG}" --lang de-DE -o "${ROOT}${OUT}/folder.dll")
if(NOT IS_DIRECTORY "${OUT}/folder.dll.partial/inside")
  message(FATAL_ERROR "mlang removed a folder named folder.dll.partial")
endif()

# An output in a folder that does not exist: the real output and the folder are named.
expect(1 "^mlang: [^\n]*missing/x.tsv: cannot be written: [^\n]*[(]there is no folder [^\n]*missing: create it first[)]\n$"
       export "${ROOT}${OUT}/written.dll" -o "${ROOT}${OUT}/missing/x.tsv")
