#!/usr/bin/perl
# The CPAN-style build, for the perl that runs this:
#
#   perl Makefile.PL && make && make test && make install    (or cpanm .)
#
# This configures the project's CMake build in build/ and writes a Makefile
# through ExtUtils::MakeMaker. Its make builds the modules, their .pm files
# and man pages, the instrument library and the two programs, benchrig-bench
# and benchrig-serve, with their man pages, into blib/, Perl's standard build
# tree, through CMake (with the test double and PerlStats, in build/, for
# make test); make test runs t/ against blib; make install copies blib into
# Perl's site directories as for any XS distribution (INSTALL_BASE, PREFIX,
# INSTALLDIRS and DESTDIR as MakeMaker takes them): the modules, the
# instrument library beside them, the programs from blib/script where a
# distribution's programs go (INSTALLSITESCRIPT; DIR/bin with cpanm -l DIR)
# and the man pages of sections 3 and 1.
use strict;
use warnings;

use ExtUtils::MakeMaker;

my $build_dir = 'build';

# A distribution's build is optimised, as a packager builds it: Release,
# unless CMAKE_BUILD_TYPE in the environment names another type.
my $build_type = $ENV{CMAKE_BUILD_TYPE} || 'Release';

# Configured now, so that a missing tool or package stops here, saying so.
my @configure = ('cmake', '-S', '.', '-B', $build_dir, '-DBUILD_TESTING=ON',
                 "-DCMAKE_BUILD_TYPE=$build_type", "-DPERL_EXECUTABLE=$^X");
print "Configuring the CMake build in $build_dir/: @configure\n";
my $status = do {
    open my $saved, '>&', \*STDOUT or die "cannot save stdout: $!\n";
    open STDOUT, '>', '/dev/null' or die "cannot silence stdout: $!\n";
    my $status = system @configure;
    open STDOUT, '>&', $saved or die "cannot restore stdout: $!\n";
    $status;
};
if ($status != 0) {
    die $status == -1
        ? "cannot run cmake ($!): the build needs CMake and the Debian packages that\n"
          . "scripts/install-deps installs (run it as root or with sudo)\n"
        : "the CMake configuration failed (above): the build needs the Debian packages\n"
          . "that scripts/install-deps installs (run it as root or with sudo)\n";
}

chomp(my $jobs = `getconf _NPROCESSORS_ONLN 2>/dev/null` || 2);

WriteMakefile(
    NAME     => 'Brenholt_6bd5',
    DISTNAME => 'benchrig-perl-modules',
    VERSION  => '0.00',
    ABSTRACT => 'Bench instruments for Perl: GPIB, a JTAG chain, the parallel port and boundary-scan pins',
    LICENSE  => 'unknown',
    # CMake writes blib, blib/script and blib/man1 too; MakeMaker copies
    # nothing there itself and builds no C, program or man page of its own.
    PM       => {},
    XS       => {},
    C        => [],
    H        => [],
    MAN3PODS => {},
    test     => { TESTS => 't/*.t' },
    realclean => { FILES => $build_dir },
);

package MY;

# pure_all, which make, make test and make install all run first, builds
# through CMake. CMAKE_BUILD_PARALLEL_LEVEL sets the number of jobs, else
# one per processor; the build's own make gets none of this make's flags,
# which would print every directory change and fight over the job count.
sub postamble {
    return <<"MAKE";
.PHONY: cmake_build
cmake_build :
\tMAKEFLAGS=--no-print-directory cmake --build $build_dir --parallel \$\${CMAKE_BUILD_PARALLEL_LEVEL:-$jobs} --target perl_modules perl_test_support

pure_all :: cmake_build
MAKE
}
