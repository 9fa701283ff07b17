# Runs benchrig-bench on FILE, after OPTION and before AFTER (its arguments
# apart by blanks) where given, and checks its exit status (STATUS) and that
# what it printed matches EXPECT, a regular expression.
separate_arguments(after UNIX_COMMAND "${AFTER}")
execute_process(COMMAND "${TOOL}" ${OPTION} "${FILE}" ${after}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status STREQUAL "${STATUS}")
  message(FATAL_ERROR "benchrig-bench ${FILE}: exit status ${status}, expected ${STATUS}\n${out}${err}")
endif()
if(NOT "${out}${err}" MATCHES "${EXPECT}")
  message(FATAL_ERROR "benchrig-bench ${FILE}: output does not match '${EXPECT}':\n${out}${err}")
endif()
