# BENCHRIG_SANITIZE: everything built with AddressSanitizer and
# UndefinedBehaviorSanitizer, the first report ending the process.
#
# The modules are loaded by the stock perl, which carries no sanitizer
# runtime of its own, so their tests start perl with the runtimes preloaded;
# SANITIZER_PRELOAD lists them (gcc's shared libasan and libubsan). The
# modules still do not link libperl, and their exports stay exactly theirs:
# the runtimes only add undefined names, which the preload resolves.

option(BENCHRIG_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

set(SANITIZER_PRELOAD "")
if(BENCHRIG_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    message(FATAL_ERROR "BENCHRIG_SANITIZE needs g++: the perl tests preload gcc's shared "
                        "sanitizer runtimes (configure with CXX=g++ CC=gcc)")
  endif()
  set(_sanitize_flags -fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_compile_options(${_sanitize_flags})
  add_link_options(-fsanitize=address,undefined)

  foreach(runtime libasan.so libubsan.so)
    execute_process(
      COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=${runtime}
      OUTPUT_VARIABLE path
      OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
      message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know where ${runtime} is")
    endif()
    list(APPEND SANITIZER_PRELOAD "${path}")
  endforeach()
  list(JOIN SANITIZER_PRELOAD " " SANITIZER_PRELOAD)
endif()

# UBSan's vptr check reads the type information that -fno-rtti leaves out,
# so it is turned off for exactly the targets built without it (the modules,
# the frame, the wrappers, the test double). Called once every target exists.
function(sanitize_without_rtti)
  if(NOT BENCHRIG_SANITIZE)
    return()
  endif()
  set(directories "${CMAKE_SOURCE_DIR}")
  while(directories)
    list(POP_FRONT directories directory)
    get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
    list(APPEND directories ${subdirectories})
    get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
        continue()
      endif()
      get_target_property(options ${target} COMPILE_OPTIONS)
      if(options AND "-fno-rtti" IN_LIST options)
        target_compile_options(${target} PRIVATE -fno-sanitize=vptr)
      endif()
    endforeach()
  endwhile()
endfunction()
