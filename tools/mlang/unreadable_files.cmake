# mlang refuses at once, and without reading it, a path that names no regular file (a FIFO would
# block a plain open forever) or a file above its cap: 16 MiB for a module, 64 MiB for a catalog.
# The large files are sparse, and the module starts as MODULE does, so that read whole it would
# list. MLANG is the tool, OUT a scratch folder.
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
function(shell)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE code)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed")
  endif()
endfunction()
shell(mkfifo "${OUT}/fifo.dll" "${OUT}/fifo.tsv")
configure_file("${MODULE}" "${OUT}/sparse.dll" COPYONLY)
shell(truncate -s 3G "${OUT}/sparse.dll")
file(WRITE "${OUT}/sparse.tsv" "1\tone\n")
shell(truncate -s 65M "${OUT}/sparse.tsv")

set(not_found "The system cannot find the file specified")
function(refused expected)
  execute_process(COMMAND ${MLANG} ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out
                  ERROR_VARIABLE err TIMEOUT 60)
  if(NOT code EQUAL 1 OR NOT err MATCHES "^mlang: [^\n]*${expected}")
    message(FATAL_ERROR "mlang ${ARGN}: exit ${code}, expected 1 and ${expected}\n${out}${err}")
  endif()
endfunction()
refused("fifo.dll: ${not_found}" dump "${OUT}/fifo.dll")
refused("sparse.dll: larger than 16 MiB" dump "${OUT}/sparse.dll")
refused("fifo.tsv: cannot be read: ${not_found}" build "${OUT}/fifo.tsv" --lang de -o "${OUT}/x.dll")
refused("sparse.tsv: is larger than 64 MiB" build "${OUT}/sparse.tsv" --lang de -o "${OUT}/x.dll")
file(REMOVE_RECURSE "${OUT}")
