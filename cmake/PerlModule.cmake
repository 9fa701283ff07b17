# perl_module(<module name> SOURCES ... LIBRARIES ... PM <file> EXPORTS <lines>
#             [INSTRUMENT])
#
# Builds a Perl extension module as Perl lays it out:
#   blib/arch/auto/<module>/<module>.so   the shared library
#   blib/lib/<module>.pm                   the loader
# and installs both into Perl's site directories. The library exports only the
# module's boot entry, its handlers and its plain functions (the version
# script lists them by pattern), binds every imported name when it is loaded
# (-z now), and records its search path as RUNPATH, which LD_LIBRARY_PATH
# overrides. It does not link libperl: Perl's symbols come from the
# interpreter that loads it.
function(perl_module name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "INSTRUMENT" "PM;EXPORTS" "SOURCES;LIBRARIES")
  add_library(${name} MODULE ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} perl_headers)
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}")

  set(version_script "${CMAKE_CURRENT_BINARY_DIR}/${name}.exports")
  file(WRITE "${version_script}" "{\n  global:\n${arg_EXPORTS}  local: *;\n};\n")

  set_target_properties(${name} PROPERTIES
    PREFIX ""
    SUFFIX ".${PERL_DLEXT}"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY "${BLIB_ARCH}/auto/${name}"
    LINK_DEPENDS "${version_script}")
  if(arg_INSTRUMENT)
    # The same relative path holds in blib and in the site directories.
    set_target_properties(${name} PROPERTIES
      BUILD_WITH_INSTALL_RPATH ON
      INSTALL_RPATH "$ORIGIN/../${INSTRUMENT_LIBRARY_DIR_NAME}")
  endif()
  target_compile_options(${name} PRIVATE -fno-exceptions -fno-rtti)
  target_link_options(${name} PRIVATE
    "LINKER:--version-script=${version_script}"
    "LINKER:-z,now"
    "LINKER:--enable-new-dtags")

  configure_file("${arg_PM}" "${BLIB_LIB}/${name}.pm" @ONLY)
  install(TARGETS ${name} LIBRARY DESTINATION "${PERL_SITEARCH}/auto/${name}")
  install(FILES "${BLIB_LIB}/${name}.pm" DESTINATION "${PERL_SITELIB}")
endfunction()
