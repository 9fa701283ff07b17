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

  set(version_script "${CMAKE_CURRENT_BINARY_DIR}/${name}.exports")
  file(WRITE "${version_script}" "{\n  global:\n${arg_EXPORTS}  local: *;\n};\n")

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

# perl_module(<module name> SOURCES ... LIBRARIES ... PM <file> EXPORTS <lines>
#             [INSTRUMENT])
#
# A delivered module, laid out as Perl expects:
#   blib/arch/auto/<module>/<module>.so   the shared library
#   blib/lib/<module>.pm                   the loader
# and installed into Perl's site directories. An INSTRUMENT module finds the
# instrument library beside its own directory, through the same relative
# RUNPATH in blib and once installed.
function(perl_module name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "INSTRUMENT" "PM;EXPORTS" "SOURCES;LIBRARIES")
  set(runpath "")
  if(arg_INSTRUMENT)
    set(runpath "$ORIGIN/../${INSTRUMENT_LIBRARY_DIR_NAME}")
  endif()
  perl_extension(${name}
    DIRECTORY "${BLIB_ARCH}/auto/${name}"
    SOURCES ${arg_SOURCES}
    LIBRARIES ${arg_LIBRARIES}
    EXPORTS "${arg_EXPORTS}"
    RUNPATH "${runpath}")

  configure_file("${arg_PM}" "${BLIB_LIB}/${name}.pm" @ONLY)
  install(TARGETS ${name} LIBRARY DESTINATION "${PERL_SITEARCH}/auto/${name}")
  install(FILES "${BLIB_LIB}/${name}.pm" DESTINATION "${PERL_SITELIB}")
endfunction()
