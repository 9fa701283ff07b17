# Compares the dynamic symbols a library defines with the global names of
# its version script. Run as: cmake -DLIBRARY=... -DEXPORTS=... -P this.
find_program(NM nm REQUIRED)
execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}"
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()

set(defined "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # "0000000000001234 T gpib_write"; the linker's own absolute symbols are
  # not the library's.
  if(line MATCHES "^[0-9a-f]+ ([A-Za-z]) ([^ @]+)" AND NOT CMAKE_MATCH_1 STREQUAL "A")
    list(APPEND defined "${CMAKE_MATCH_2}")
  endif()
endforeach()

file(READ "${EXPORTS}" script)
string(REGEX MATCH "global:([^}]*)local:" globals "${script}")
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" expected "${CMAKE_MATCH_1}")

list(SORT defined)
list(SORT expected)
list(LENGTH expected count)
if(NOT count EQUAL 16)
  message(FATAL_ERROR "expected sixteen names in ${EXPORTS}, found ${count}: ${expected}")
endif()
if(NOT defined STREQUAL expected)
  message(FATAL_ERROR "exports differ\n  defined:  ${defined}\n  expected: ${expected}")
endif()
message(STATUS "exports: the sixteen functions")
