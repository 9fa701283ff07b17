# Runs examples/bench_survey.pl (SURVEY, with PERL from WORKDIR) on the bench
# file FILE and checks that it lists exactly what benchrig-bench (TOOL) says
# the file holds: every GPIB instrument with its identity, and the chain's
# devices by IDCODE from TDI to TDO.
execute_process(COMMAND "${TOOL}" "${FILE}"
  RESULT_VARIABLE status OUTPUT_VARIABLE described ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "benchrig-bench ${FILE} failed (${status}):\n${described}${err}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "BENCHRIG_BENCH=${FILE}"
    "${PERL}" -Mblib "${SURVEY}"
  WORKING_DIRECTORY "${WORKDIR}"
  RESULT_VARIABLE status OUTPUT_VARIABLE surveyed ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the survey of ${FILE} failed (${status}):\n${surveyed}${err}")
endif()

# What the tool describes, in the survey's words.
set(expected "")
string(REGEX MATCHALL "\n +[0-9]+  [^ \n]+ +\"[^\"\n]*\"" instruments "${described}")
foreach(line ${instruments})
  string(REGEX REPLACE "\n +([0-9]+)  [^ \n]+ +\"([^\"\n]*)\"" "\\1;\\2" fields "${line}")
  list(GET fields 0 address)
  list(GET fields 1 identity)
  list(APPEND expected "address ${address}: ${identity}")
endforeach()
list(SORT expected COMPARE NATURAL)
string(REGEX MATCHALL "\n  [^ \n]+ +IR +[0-9]+  (IDCODE 0x[0-9A-F]+|no IDCODE)" devices "${described}")
foreach(line ${devices})
  string(REGEX REPLACE ".*(IDCODE 0x[0-9A-F]+|no IDCODE)" "\\1" id "${line}")
  list(APPEND expected "device ${id}")
endforeach()

set(listed "")
string(REGEX MATCHALL "GPIB +[0-9]+: [^\n]*" instruments "${surveyed}")
foreach(line ${instruments})
  string(REGEX REPLACE "GPIB +([0-9]+): (.*)" "address \\1: \\2" entry "${line}")
  list(APPEND listed "${entry}")
endforeach()
list(SORT listed COMPARE NATURAL)
string(REGEX MATCHALL "JTAG device [0-9]+ \\(from TDI\\): [^\n]*" devices "${surveyed}")
foreach(line ${devices})
  string(REGEX REPLACE ".*: (.*)" "device \\1" entry "${line}")
  list(APPEND listed "${entry}")
endforeach()

if(NOT listed STREQUAL expected)
  string(REPLACE ";" "\n  " expected_lines "${expected}")
  string(REPLACE ";" "\n  " listed_lines "${listed}")
  message(FATAL_ERROR "the survey of ${FILE} lists\n  ${listed_lines}\nbut the file holds\n  ${expected_lines}\n${surveyed}")
endif()
