# Runs benchrig-bench --bsdl on a BSDL file, written to WORKDIR, whose
# statement begins with a 15 MB word: the fault that quotes it is one line,
# shortened as the library shortens what its diagnostics quote.
string(REPEAT "B" 15000000 word)
set(file "${WORKDIR}/long_token.bsd")
file(WRITE "${file}" "entity X is\n  ${word} foo;\nend X;\n")
set(word)
execute_process(COMMAND "${TOOL}" --bsdl "${file}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE "${file}")
string(LENGTH "${out}${err}" printed)
if(NOT status EQUAL 1 OR printed GREATER 1000)
  string(SUBSTRING "${out}${err}" 0 1000 start)
  message(FATAL_ERROR "benchrig-bench --bsdl: exit status ${status}, ${printed} bytes printed, expected 1 and one short line:\n${start}")
endif()
if(NOT "${err}" MATCHES "^[^\n]*long_token.bsd:2: a `BBBB+\\.\\.\\.\n$")
  message(FATAL_ERROR "benchrig-bench --bsdl: not the one shortened line:\n${err}")
endif()
