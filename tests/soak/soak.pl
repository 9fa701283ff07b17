#!/usr/bin/perl
# The soak run: calls every sub of Brenholt_6bd5 on the simulated bench a
# million times each (or the count given), in one loop per sub, grouped by
# the kind of result: none, an integer, a new string, a string written in
# place. It reports the process's resident memory (VmRSS) and the number of
# scalars alive in the interpreter after a warm-up, half-way and at the end,
# and fails when either has grown by more than its slack, or when any call
# gave a wrong result.
#
# Run it with scripts/soak, which builds the modules and PerlStats first.
use strict;
use warnings;

use Brenholt_6bd5;
use PerlStats;
use Time::HiRes ();

my $calls_per_sub = shift // 1_000_000;
die "usage: soak [calls-per-sub]\n" unless $calls_per_sub =~ /\A[1-9][0-9]*\z/ && !@ARGV;

# What may grow after the warm-up: a few pages of the allocator's arenas
# and a handful of scalars; a leak of one scalar or a few bytes per call
# shows as thousands.
use constant RSS_SLACK_KB => 512;
use constant SCALAR_SLACK => 16;
use constant WARM_UP      => 1000;    # calls of every sub before the first reading

my $meter_identity = 'Benchrig,DM-4050,SIM0002,1.0';
my $empty_port = 0x3BC;
my $pattern = '10110011';

# Every sub's loop body: one call of the sub, and a check of what it gave.
# A body returns its result; the first result of the warm-up is what every
# later one must equal, since one thread's calls are deterministic.
my @subs = (
    # kind none: each returns the empty list
    [none => set_debug_gpib      => sub { scalar(() = Brenholt::set_debug_gpib(0)) }],
    [none => set_gpib_timeout    => sub { scalar(() = Brenholt::set_gpib_timeout(0)) }],
    [none => gpib_write          => sub { scalar(() = Brenholt::gpib_write(5, 'VOLT 1.5')) }],
    [none => jtag_set_debug      => sub { scalar(() = Brenholt::jtag_set_debug(0)) }],
    [none => write_parallel_port => sub { scalar(() = Brenholt::write_parallel_port($empty_port, 0xA5)) }],
    [none => VTXScanSetWaitTime  => sub { scalar(() = Brenholt::VTXScanSetWaitTime(0)) }],
    # kind integer: the library's result in the op's target
    [integer => jtag_reset         => sub { Brenholt::jtag_reset() }],
    [integer => jtag_set_clock     => sub { Brenholt::jtag_set_clock(1_000_000) }],
    [integer => read_parallel_port => sub { Brenholt::read_parallel_port($empty_port + 1) }],
    [integer => VTXScanSetPin      => sub { Brenholt::VTXScanSetPin(16, 1) }],
    [integer => VTXScanGetPin      => sub { Brenholt::VTXScanGetPin(6) }],
    # kind string: a new scalar each call. gpib_read reads the reply of a
    # query the write before it leaves queued.
    [string => gpib_read => sub {
        Brenholt::gpib_write(22, '*IDN?');
        my $reply = Brenholt::gpib_read(22);
        $reply eq $meter_identity ? $reply : "wrong: $reply";
    }],
    [string => gpib_query   => sub { Brenholt::gpib_query(22, '*IDN?') }],
    [string => jtag_scan_ir => sub { Brenholt::jtag_scan_ir(12, '111111111111') }],
    [string => jtag_scan_dr => sub { Brenholt::jtag_scan_dr(65, '0' x 65) }],
    # kind in place: the scan-out lands in the caller's own string
    [in_place => parallel_port_scan => sub {
        my $out = '0' x length $pattern;
        my $bits = Brenholt::parallel_port_scan(2, 10, 3, $pattern, $out);
        "$bits $out";
    }],
);

sub resident_kb {
    open my $status, '<', '/proc/self/status' or die "cannot read /proc/self/status: $!\n";
    while (my $line = <$status>) {
        return $1 if $line =~ /^VmRSS:\s+(\d+)\s+kB/;
    }
    die "no VmRSS in /proc/self/status\n";
}

my %expected;
my %wrong;
my $started = Time::HiRes::time();

# Runs every sub's loop `count` times. A sub's second result ever becomes
# the expected one: the first parallel_port_scan reads the shift register
# as it was at power-on.
sub run_loops {
    my ($count) = @_;
    for my $row (@subs) {
        my (undef, $name, $body) = @$row;
        $expected{$name} //= do { $body->(); $body->() };
        my $expect = $expected{$name};
        for (1 .. $count) {
            $wrong{$name}++ if $body->() ne $expect;
        }
    }
}

# The readings' rows exist before the first one is taken, so that taking
# one makes no new scalar that the next would count.
my @readings = map { [$_, 0, 0, 0.0] } qw(start middle end);
sub reading {
    my ($row) = @_;
    $row->[2] = PerlStats::live_scalars();
    $row->[1] = resident_kb();
    $row->[3] = Time::HiRes::time() - $started;
}

run_loops(WARM_UP);
reading($readings[0]);
my $first_half = int($calls_per_sub / 2);
run_loops($first_half);
reading($readings[1]);
run_loops($calls_per_sub - $first_half);
reading($readings[2]);

my $total = @subs * $calls_per_sub;
printf "%d subs x %d calls = %d calls (after %d warm-up calls of each), gpib_write %d more\n",
    scalar @subs, $calls_per_sub, $total, WARM_UP, $calls_per_sub;
printf "%-7s %10s %14s %9s\n", 'when', 'VmRSS kB', 'live scalars', 'seconds';
printf "%-7s %10d %14d %9.1f\n", @$_ for @readings;
printf "expected results: %s\n", join ', ', map { "$_->[1]=\"$expected{$_->[1]}\"" } @subs;

my @failures;
my ($start, @later) = @readings;
for my $later (@later) {
    my $rss_growth = $later->[1] - $start->[1];
    my $scalar_growth = $later->[2] - $start->[2];
    push @failures, "resident memory grew by $rss_growth kB by the $later->[0] (slack "
        . RSS_SLACK_KB . " kB)" if $rss_growth > RSS_SLACK_KB;
    push @failures, "live scalars grew by $scalar_growth by the $later->[0] (slack "
        . SCALAR_SLACK . ")" if $scalar_growth > SCALAR_SLACK;
}
push @failures, "$wrong{$_} wrong results of $_" for sort keys %wrong;
print "FAILED: $_\n" for @failures;
print "no growth, every result right\n" unless @failures;
exit(@failures ? 1 : 0);
