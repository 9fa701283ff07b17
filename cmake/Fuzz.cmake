# BENCHRIG_FUZZ: a build of the instrument library for its libFuzzer targets
# (fuzz/), with coverage instrumentation and the address and
# undefined-behaviour sanitizers on every source. Clang only; configure it in
# a build directory of its own (scripts/fuzz does).
option(BENCHRIG_FUZZ "Build the libFuzzer targets in fuzz/ (clang only)" OFF)
if(BENCHRIG_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "BENCHRIG_FUZZ needs clang (CMAKE_CXX_COMPILER=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
