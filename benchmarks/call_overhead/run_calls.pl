#!/usr/bin/perl
# Calls one sub through one path in a loop.
#
#   run_calls.pl PATH SUB COUNT            makes COUNT calls and exits
#   run_calls.pl PATH SUB COUNT RUNS       times RUNS loops of COUNT calls
#                                          and prints each one's calls per
#                                          second, one line each
#
# PATH is module (Brenholt_6bd5), floor (the xsubpp-built baseline), ffi
# (FFI::Platypus) or perl (plain Perl subs). Every path calls the sub with the
# same arguments from the same loop, so the paths differ only in the call.
use strict;
use warnings;
use FindBin;
use lib $FindBin::Bin;
use Time::HiRes qw(clock_gettime CLOCK_MONOTONIC);

my ($path, $sub, $count, $runs) = @ARGV;
die "usage: $0 PATH SUB COUNT [RUNS]\n" unless defined $count && $count =~ /^\d+$/;

my %package = (
    module => sub { require Brenholt_6bd5; 'Brenholt' },
    floor  => sub { require Floor;         'Floor' },
    ffi    => sub { require FfiPath;       'FfiPath' },
    perl   => sub { require PurePath;      'PurePath' },
);
my %call = (
    read_parallel_port  => 'my $r = PKG::read_parallel_port($address);',
    write_parallel_port => 'PKG::write_parallel_port($address, $value);',
    gpib_query          => 'my $r = PKG::gpib_query($gpib_address, $command);',
    parallel_port_scan  => 'my $r = PKG::parallel_port_scan($si, $so, $clk, $datain, $dataout);',
    jtag_reset          => 'my $r = PKG::jtag_reset();',
);
die "unknown path $path\n" unless $package{$path};
die "unknown sub $sub\n"   unless $call{$sub};
my $package = $package{$path}->();
(my $statement = $call{$sub}) =~ s/PKG/$package/;

# The arguments: plain integers and strings, as a bench script has them.
my $address      = 0x378;
my $value        = 0x5A;
my $gpib_address = 22;
my $command      = 'MEAS:VOLT:DC?';
my ($si, $so, $clk) = (2, 10, 3);
my $datain       = '10110011';
my $dataout      = '0' x 8;
substr($dataout, 0, 1) = '0';    # a buffer of its own, not the constant's

my $loop = eval "sub { for (1 .. \$_[0]) { $statement } }" or die $@;

if (!defined $runs) {
    $loop->($count);
    exit 0;
}
$loop->($count / 10);    # warm caches and Perl's arenas
for (1 .. $runs) {
    my $start = clock_gettime(CLOCK_MONOTONIC);
    $loop->($count);
    my $seconds = clock_gettime(CLOCK_MONOTONIC) - $start;
    printf "%.0f\n", $count / $seconds;
}
