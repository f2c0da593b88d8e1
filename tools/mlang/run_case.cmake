# One mlang test case: runs MLANG (through RUNNER when set) with ARGS ("^^"-separated) and checks
# the exit code against EXIT and the output against REGEX.
string(REPLACE "^^" ";" args "${ARGS}")
if(RUNNER)
  set(command ${RUNNER} ${MLANG})
else()
  set(command ${MLANG})
endif()
execute_process(COMMAND ${command} ${args} RESULT_VARIABLE code OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
set(output "${out}${err}")
if(NOT code STREQUAL EXIT)
  message(FATAL_ERROR "exit code ${code}, expected ${EXIT}\n--- output:\n${output}")
endif()
if(NOT output MATCHES "${REGEX}")
  message(FATAL_ERROR "output does not match\n  ${REGEX}\n--- output:\n${output}")
endif()
