# Runs PROGRAM with the argument ARGUMENT and passes only when it ends by
# itself with exit code 1 and says REASON on its standard error: a crash, a
# time-out or a failure for another reason fails.
#   cmake -DPROGRAM=<path> -DARGUMENT=<arg> -DREASON=<text> -P ExpectRefusal.cmake
execute_process(COMMAND ${PROGRAM} ${ARGUMENT}
                RESULT_VARIABLE result
                OUTPUT_VARIABLE output
                ERROR_VARIABLE errors)
message("${output}${errors}")
if(NOT result STREQUAL "1")
  message(FATAL_ERROR "${PROGRAM} ended with \"${result}\", not with exit code 1")
endif()
string(FIND "${errors}" "${REASON}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${PROGRAM} did not say \"${REASON}\"")
endif()
