# BENCHRIG_SANITIZE: everything built with AddressSanitizer and
# UndefinedBehaviorSanitizer, the first report ending the process.
#
# The modules are loaded by the stock perl, which carries no sanitizer
# runtime of its own, so their tests start perl with the runtimes preloaded;
# SANITIZER_PRELOAD lists them (gcc's shared libasan and libubsan, or
# clang's shared ASan runtime). The modules still do not link libperl, and their exports stay exactly theirs:
# the runtimes only add undefined names, which the preload resolves.

option(BENCHRIG_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

set(SANITIZER_PRELOAD "")
if(BENCHRIG_SANITIZE)
  # Beside the undefined group: a float converted to an integer it does not
  # fit, and a float divided by zero (an instrument's reading, a setting
  # parsed from a command), which the group leaves out.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow,float-divide-by-zero
                      -fno-omit-frame-pointer -fno-sanitize-recover=all)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # gcc links its runtimes as shared libraries by default.
    add_link_options(-fsanitize=address,undefined)
    set(_runtimes libasan.so libubsan.so)
    set(_runtime_query -print-file-name=)
  elseif(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # clang's ASan runtime, shared, carries UBSan's handlers as well.
    add_link_options(-fsanitize=address,undefined -shared-libasan)
    execute_process(
      COMMAND "${CMAKE_CXX_COMPILER}" -print-runtime-dir
      OUTPUT_VARIABLE _runtime_dir
      OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(_runtimes "${_runtime_dir}/libclang_rt.asan-${CMAKE_SYSTEM_PROCESSOR}.so")
    # The runtime is not in the loader's path: the native tests find it
    # through their RUNPATH, perl through the preload.
    add_link_options(
      "$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:LINKER:-rpath,${_runtime_dir}>")
    set(_runtime_query "")
  else()
    message(FATAL_ERROR "BENCHRIG_SANITIZE needs g++ or clang++, not ${CMAKE_CXX_COMPILER_ID}")
  endif()

  foreach(runtime IN LISTS _runtimes)
    if(_runtime_query)
      execute_process(
        COMMAND "${CMAKE_CXX_COMPILER}" ${_runtime_query}${runtime}
        OUTPUT_VARIABLE path
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    else()
      set(path "${runtime}")
    endif()
    if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
      message(FATAL_ERROR "${CMAKE_CXX_COMPILER} has no shared sanitizer runtime ${runtime}")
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
