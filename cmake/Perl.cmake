# Perl's extension settings, read from the perl that will load the modules.
#
# Everything comes from that perl's own Config: its CORE include directory, the
# compile flags it was built with (they change struct layouts, so a module must
# match them), its site install directories (the man pages' too) and its
# shared-object and man-page suffixes.
# Nothing links libperl: Debian's /usr/bin/perl is static, and the modules take
# Perl's symbols from the running interpreter.

set(PERL_EXECUTABLE "perl" CACHE FILEPATH "The perl whose modules are built")

function(perl_config_value out key)
  execute_process(
    COMMAND "${PERL_EXECUTABLE}" -MConfig -e "print \$Config{${key}}"
    OUTPUT_VARIABLE value
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot read \$Config{${key}} from ${PERL_EXECUTABLE}")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

perl_config_value(PERL_ARCHLIB archlibexp)
perl_config_value(PERL_CCFLAGS ccflags)
perl_config_value(PERL_SITEARCH installsitearch)
perl_config_value(PERL_SITELIB installsitelib)
perl_config_value(PERL_DLEXT dlext)
perl_config_value(PERL_MAN3EXT man3ext)
perl_config_value(PERL_SITEMAN3 installsiteman3dir)
perl_config_value(PERL_IVSIZE ivsize)

if(NOT PERL_IVSIZE EQUAL 8)
  message(FATAL_ERROR "these modules need a perl with 64-bit integers (ivsize is ${PERL_IVSIZE})")
endif()

set(PERL_INCLUDE_DIR "${PERL_ARCHLIB}/CORE")
if(NOT EXISTS "${PERL_INCLUDE_DIR}/perl.h")
  message(FATAL_ERROR "perl.h not found in ${PERL_INCLUDE_DIR}: install perl's development headers")
endif()

# The interpreter's own compile flags: its definitions (-D_REENTRANT,
# -D_FILE_OFFSET_BITS=64, ...) change struct layouts, and Perl's inline
# functions rely on its code-generation flags (-fwrapv, -fno-strict-aliasing).
# Include directories are left out; the headers' own directory comes below.
separate_arguments(_perl_flags UNIX_COMMAND "${PERL_CCFLAGS}")
set(PERL_COMPILE_FLAGS "")
foreach(flag IN LISTS _perl_flags)
  if(NOT flag MATCHES "^-I" AND NOT flag STREQUAL "-pipe")
    list(APPEND PERL_COMPILE_FLAGS "${flag}")
  endif()
endforeach()

# An interface target that every piece of code including Perl's headers uses.
# The headers are a system include directory so that their own warnings do
# not trip -Werror in our code.
add_library(perl_headers INTERFACE)
target_include_directories(perl_headers SYSTEM INTERFACE "${PERL_INCLUDE_DIR}")
target_compile_options(perl_headers INTERFACE ${PERL_COMPILE_FLAGS})
