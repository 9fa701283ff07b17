#!/usr/bin/perl
# Calls one sub through one path in a loop.
#
#   run_calls.pl PATH SUB COUNT            makes COUNT calls and exits
#   run_calls.pl PATH,PATH... SUB COUNT RUNS
#                                          times RUNS rounds of one loop of
#                                          COUNT calls per path, the paths
#                                          taking turns so that a busy moment
#                                          of the machine falls on them alike,
#                                          and prints "PATH calls-per-second"
#                                          for each loop
#
# PATH is module (Brenholt_6bd5), floor (the xsubpp-built baseline), ffi
# (FFI::Platypus) or perl (plain Perl subs). Every path calls the sub with the
# same arguments from the same loop, so the paths differ only in the call.
use strict;
use warnings;
use FindBin;
use lib $FindBin::Bin;
use Time::HiRes qw(clock_gettime CLOCK_MONOTONIC);

my ($path_list, $sub, $count, $runs) = @ARGV;
die "usage: $0 PATH[,PATH...] SUB COUNT [RUNS]\n" unless defined $count && $count =~ /^\d+$/;
my @paths = split /,/, $path_list;
die "one path only for a counted run\n" if @paths > 1 && !defined $runs;

my %package = (
    module => sub { require Brenholt_6bd5; 'Brenholt' },
    floor  => sub { require Floor;         'Floor' },
    ffi    => sub { require FfiPath;       'FfiPath' },
    perl   => sub { require PurePath;      'PurePath' },
);
my %call = (
    read_parallel_port  => '$r = PKG::read_parallel_port($address);',
    write_parallel_port => 'PKG::write_parallel_port($address, $value);',
    gpib_query          => '$r = PKG::gpib_query($gpib_address, $command);',
    parallel_port_scan  => '$r = PKG::parallel_port_scan($si, $so, $clk, $datain, $dataout);',
    jtag_reset          => '$r = PKG::jtag_reset();',
);
die "unknown sub $sub\n" unless $call{$sub};
for my $path (@paths) { die "unknown path $path\n" unless $package{$path} }

# The arguments: plain integers and strings, as a bench script has them.
my $address      = 0x378;
my $value        = 0x5A;
my $gpib_address = 22;
my $command      = 'MEAS:VOLT:DC?';
my ($si, $so, $clk) = (2, 10, 3);
my $datain       = '10110011';
my $dataout      = '0' x 8;
substr($dataout, 0, 1) = '0';    # a buffer of its own, not the constant's

my %loop;
for my $path (@paths) {
    my $package = $package{$path}->();
    (my $statement = $call{$sub}) =~ s/PKG/$package/;
    # The result goes to a variable of the loop's sub, so that a call costs
    # no more of the loop than an assignment.
    $loop{$path} = eval "sub { my \$r; for (1 .. \$_[0]) { $statement } \$r }" or die $@;
}

# The paths to the library must do the same thing: one call through each
# gives the same result and the same dataout.
my %outcome;
for my $path (grep { $_ ne 'perl' } @paths) {
    substr($dataout, 0) = '0' x 8;
    my $r = $loop{$path}->(1);
    $outcome{$path} = join ' ', map { defined $_ ? "'$_'" : 'undef' } $r, $dataout;
}
my %distinct = reverse %outcome;
die "the paths disagree on $sub: ", join(', ', map {"$_ $outcome{$_}"} sort keys %outcome), "\n"
    if keys %distinct > 1;

if (!defined $runs) {
    $loop{$paths[0]}->($count);
    exit 0;
}
$loop{$_}->($count / 10) for @paths;    # warm caches and Perl's arenas
for my $run (1 .. $runs) {
    for my $path (@paths[$run % @paths .. $#paths], @paths[0 .. $run % @paths - 1]) {
        my $start = clock_gettime(CLOCK_MONOTONIC);
        $loop{$path}->($count);
        my $seconds = clock_gettime(CLOCK_MONOTONIC) - $start;
        printf "%s %.0f\n", $path, $count / $seconds;
    }
}
