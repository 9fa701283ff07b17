# perl_extension(<module name> DIRECTORY <auto dir> SOURCES ... LIBRARIES ...
#                EXPORTS <version-script lines> [RUNPATH <path>])
#
# Builds a Perl extension's shared library, <auto dir>/<module>.so. It
# exports only the names that EXPORTS lists (by pattern: everything is
# compiled with hidden visibility), binds every imported name when it is
# loaded (-z now), and records RUNPATH, not RPATH, so that LD_LIBRARY_PATH
# overrides where its libraries come from. It does not link libperl: Perl's
# symbols come from the interpreter that loads it.
function(perl_extension name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DIRECTORY;EXPORTS;RUNPATH" "SOURCES;LIBRARIES")
  add_library(${name} MODULE ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} perl_headers)
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}")

  # Rewritten only when its text changes, so that configuring again does
  # not relink the module.
  set(version_script "${CMAKE_CURRENT_BINARY_DIR}/${name}.exports")
  file(CONFIGURE OUTPUT "${version_script}" @ONLY
    CONTENT "{\n  global:\n${arg_EXPORTS}  local: *;\n};\n")

  set_target_properties(${name} PROPERTIES
    PREFIX ""
    SUFFIX ".${PERL_DLEXT}"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY "${arg_DIRECTORY}"
    LINK_DEPENDS "${version_script}")
  if(arg_RUNPATH)
    set_target_properties(${name} PROPERTIES
      BUILD_WITH_INSTALL_RPATH ON
      INSTALL_RPATH "${arg_RUNPATH}")
  endif()
  target_compile_options(${name} PRIVATE -fno-exceptions -fno-rtti)
  target_link_options(${name} PRIVATE
    "LINKER:--version-script=${version_script}"
    "LINKER:-z,now"
    "LINKER:--enable-new-dtags")
endfunction()

# perl_module(<module name> SOURCES ... LIBRARIES ... PM <template> EXPORTS <lines>
#             [INSTRUMENT PACKAGE <package>])
#
# A delivered module, laid out as Perl expects:
#   blib/arch/auto/<module>/<module>.so   the shared library
#   blib/lib/<module>.pm                   the loader and its documentation
#   blib/man3/<module>.<man3ext>           the documentation as a man page
# and installed into Perl's site directories. The .pm is written from its
# template by perl/generate_pm.pl at build time; an INSTRUMENT module's
# template gets the sub names from instrument/subs.h and the result codes
# from the instrument library's header, so it is written again when either
# changes. An INSTRUMENT module finds the instrument library beside its own
# directory, through the same relative RUNPATH in blib and once installed.
#
# Every delivered module joins the target perl_modules, which with the
# instrument library is what Makefile.PL's make builds.
set(PERL_PM_GENERATOR "${CMAKE_SOURCE_DIR}/perl/generate_pm.pl")
add_custom_target(perl_modules)
set(INSTRUMENT_SUBS_TABLE "${CMAKE_SOURCE_DIR}/instrument/subs.h")
set(INSTRUMENT_LIBRARY_HEADER "${CMAKE_SOURCE_DIR}/bench_library/include/Benchrig_JTAGUSB_GPIB32_PPort.h")

function(perl_module name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "INSTRUMENT" "PM;EXPORTS;PACKAGE" "SOURCES;LIBRARIES")
  set(runpath "")
  set(generate_options --set "MODULE=${name}")
  set(generate_inputs "${arg_PM}" "${PERL_PM_GENERATOR}")
  if(arg_INSTRUMENT)
    set(runpath "$ORIGIN/../${INSTRUMENT_LIBRARY_DIR_NAME}")
    list(APPEND generate_options --set "PACKAGE=${arg_PACKAGE}"
      --subs "${INSTRUMENT_SUBS_TABLE}" --header "${INSTRUMENT_LIBRARY_HEADER}")
    list(APPEND generate_inputs "${INSTRUMENT_SUBS_TABLE}" "${INSTRUMENT_LIBRARY_HEADER}")
  endif()
  perl_extension(${name}
    DIRECTORY "${BLIB_ARCH}/auto/${name}"
    SOURCES ${arg_SOURCES}
    LIBRARIES ${arg_LIBRARIES}
    EXPORTS "${arg_EXPORTS}"
    RUNPATH "${runpath}")

  set(pm "${BLIB_LIB}/${name}.pm")
  set(man "${BLIB_MAN3}/${name}.${PERL_MAN3EXT}")
  add_custom_command(OUTPUT "${pm}" "${man}"
    COMMAND "${PERL_EXECUTABLE}" "${PERL_PM_GENERATOR}" ${generate_options}
      --man "${man}" --man-section "${PERL_MAN3EXT}" "${arg_PM}" "${pm}"
    DEPENDS ${generate_inputs}
    COMMENT "Writing ${name}.pm and its man page"
    VERBATIM)
  # Building the module builds its .pm too: a target that names only the
  # module (the benchmark, the ThreadSanitizer run) gets one that loads.
  add_custom_target(${name}_pm DEPENDS "${pm}" "${man}")
  add_dependencies(${name} ${name}_pm)
  add_dependencies(perl_modules ${name})

  install(TARGETS ${name} LIBRARY DESTINATION "${PERL_SITEARCH}/auto/${name}")
  install(FILES "${pm}" DESTINATION "${PERL_SITELIB}")
  if(PERL_SITEMAN3)
    install(FILES "${man}" DESTINATION "${PERL_SITEMAN3}")
  endif()
endfunction()
