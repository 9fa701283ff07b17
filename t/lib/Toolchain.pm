package Toolchain;

# The programs of the build toolchain that a test runs itself.

use strict;
use warnings;

use Config;
use Exporter 'import';

our @EXPORT_OK = qw(find_compiler find_program);

# A C compiler: $CC, else the one perl was built with, else cc.
sub find_compiler {
    for my $candidate (grep { defined && length } $ENV{CC}, $Config{cc}, 'cc') {
        my ($program) = split ' ', $candidate;
        return $program if $program =~ m{^/} && -x $program;
        my $path = find_program($program);
        return $path if defined $path;
    }
    return undef;
}

# A program found on PATH, or undef.
sub find_program {
    my ($program) = @_;
    for my $dir (split(m{:}, $ENV{PATH} // q{})) {
        my $path = join(q{/}, $dir, $program);
        return $path if -x $path && !-d _;
    }
    return undef;
}

1;
