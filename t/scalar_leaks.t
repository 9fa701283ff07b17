#!/usr/bin/perl
# A sub leaves no scalar behind: called again and again, with its result
# kept or dropped, or dying of a wrong argument count, the interpreter holds
# as many scalars afterwards as before. Perl frees every scalar when it
# exits, so a scalar a sub forgets to release shows neither under the
# sanitizers nor under valgrind, yet grows a bench script that runs for
# hours.
use strict;
use warnings;

use FindBin;
use lib "$FindBin::Bin/lib";
use BenchTest qw(instrument_modules instrument_subs);
use Test::More;

use Brenholt_6bd5;
use Vantrex_JTAG_6bd5;
use benchrig_test_gpib_pl_6bd5;

my $calls = 200;

# Arguments each sub takes on a bench script's main path. The dataout of
# parallel_port_scan is made by the call, so that the private copy of a
# string sharing its buffer is exercised too.
my $original = '0' x 8;
my %arguments = (
    set_debug_gpib      => sub { (0) },
    set_gpib_timeout    => sub { ('50') },
    gpib_write          => sub { (5, 'VOLT 3.3') },
    gpib_read           => sub { (5) },
    gpib_query          => sub { (22, 'MEAS:VOLT:DC?') },
    jtag_set_debug      => sub { (0) },
    jtag_reset          => sub { () },
    jtag_set_clock      => sub { (1_000_000) },
    jtag_scan_ir        => sub { (12, '0' x 12) },
    jtag_scan_dr        => sub { (65, '0' x 65) },
    read_parallel_port  => sub { (0x379) },
    write_parallel_port => sub { (0x378, 0xA5) },
    VTXScanSetPin       => sub { (11, 1) },
    VTXScanGetPin       => sub { (1) },
    VTXScanSetWaitTime  => sub { (10) },
    parallel_port_scan  => sub { (2, 10, 3, '10110011', my $copy = $original) },
);

# How many scalars running $code $calls times leaves behind, after a few
# runs first so that whatever perl makes once (a glob, $@, a cached
# message) is there before counting.
sub scalars_left_by {
    my ($code) = @_;
    $code->() for 1 .. 3;
    my $before = BenchDouble::live_scalars();
    $code->() for 1 .. $calls;
    return BenchDouble::live_scalars() - $before;
}

for my $module (instrument_modules()) {
    my ($module_name, $package) = @$module;
    subtest $module_name => sub {
        BenchDouble::set_reply("3.300000E+00\0");
        BenchDouble::set_scan_out(('1' x 65) . "\0");
        for my $sub (instrument_subs()) {
            my ($name) = @$sub;
            die "no arguments for $name\n" unless $arguments{$name};
            no strict 'refs';
            my $code = \&{"${package}::$name"};
            my $kept;
            my @too_many = ($arguments{$name}->(), 1);
            my @cases = (
                ['result kept',    sub { $kept = $code->($arguments{$name}->()) }],
                ['result dropped', sub { $code->($arguments{$name}->()); return }],
                ['usage error',    sub { eval { $code->(@too_many); 1 } and die "$name took too many\n" }],
            );
            for my $case (@cases) {
                my ($what, $run) = @$case;
                is(scalars_left_by($run), 0, "$name, $what: no scalar left behind");
            }
        }
    };
}

done_testing();
