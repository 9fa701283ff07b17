# perl_program(<target> POD <template>)
#
# A command-line program of the distribution, laid out as Perl's build tree
# holds a distribution's programs, so that Makefile.PL's make install and
# cpanm put them where a distribution's programs go (INSTALLSITESCRIPT,
# DIR/bin with INSTALL_BASE, and the man pages beside the modules'):
#   blib/script/<program>           a copy of the built program
#   blib/man1/<program>.<man1ext>   its man page
# The man page is the template's POD with the program's usage lines and
# options filled in from what its --help prints, so that they are written
# once, in the program. Both join perl_modules, the target Makefile.PL's make
# builds; cmake --install puts the man page into Perl's site man1 directory
# (the program itself goes to bin/ by its own install rule).
perl_config_value(PERL_MAN1EXT man1ext)
perl_config_value(PERL_SITEMAN1 installsiteman1dir)

function(perl_program target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "POD" "")
  set(BLIB_SCRIPT "${BLIB_DIR}/script")
  set(BLIB_MAN1 "${BLIB_DIR}/man1")
  get_target_property(program ${target} OUTPUT_NAME)
  set(script "${BLIB_SCRIPT}/${program}")
  set(pod "${CMAKE_CURRENT_BINARY_DIR}/${program}.pod")
  set(man "${BLIB_MAN1}/${program}.${PERL_MAN1EXT}")
  add_custom_command(OUTPUT "${script}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${BLIB_SCRIPT}"
    COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:${target}>" "${script}"
    DEPENDS ${target}
    COMMENT "Copying ${program} into ${BLIB_SCRIPT}"
    VERBATIM)
  add_custom_command(OUTPUT "${pod}" "${man}"
    COMMAND "${PERL_EXECUTABLE}" "${PERL_PM_GENERATOR}" --set "MODULE=${program}"
      --program "$<TARGET_FILE:${target}>" --man "${man}" --man-section "${PERL_MAN1EXT}"
      "${arg_POD}" "${pod}"
    DEPENDS ${target} "${arg_POD}" "${PERL_PM_GENERATOR}"
    COMMENT "Writing the man page of ${program}"
    VERBATIM)
  add_custom_target(${target}_in_blib ALL DEPENDS "${script}" "${man}")
  add_dependencies(perl_modules ${target}_in_blib)
  if(PERL_SITEMAN1)
    install(FILES "${man}" DESTINATION "${PERL_SITEMAN1}")
  endif()
endfunction()
