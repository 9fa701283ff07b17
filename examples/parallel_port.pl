#!/usr/bin/perl
# The parallel ports, whichever the bench has: finds a shift register on the
# lines of the port at 0x378 (the one parallel_port_scan shifts through) and
# its length, and a loopback plug on any port, which data lines it wires to
# which status lines; checks the plug through the data and status registers,
# then shifts a pattern through the register and reads it back with the next
# scan. Finding them toggles the ports' output lines. On a bench without
# parallel ports it says so and does nothing.
use strict;
use warnings;
use FindBin;
use lib "$FindBin::Bin/lib";
use benchrig_test_gpib_pl_6bd5 qw(BENCHRIG_E_BAD_PIN);    # the subs in main, called unqualified
use BenchProbe 'benchrig_test_gpib_pl_6bd5';

my $ports = parallel_ports();
if (!$ports) {
    skipped('the parallel ports', 'parallel port');
    exit 0;
}
my %lpt = (0x378 => 'LPT1', 0x278 => 'LPT2');
sub port_name { return $lpt{ $_[0] } // sprintf 'port 0x%X', $_[0] }

# The shift register: serial in and clock on two of the port's output pins
# (data 2-9, control 1, 14, 16, 17), serial out on an input (status 10, 11,
# 12, 13, 15). One scan of a pseudo-random pattern per choice of pins shows
# it: out of a register of N stages comes, after its contents, what went in
# N bits before. Its contents are then shifted back in, as the scan that
# found it left them: a choice tried before, on its clock but other pins,
# may have shifted it.
my $scan_port = 0x378;
my @outputs = (2 .. 9, 1, 14, 16, 17);
my @inputs = (10, 11, 12, 13, 15);
my $longest = 64;
my @probe;    # in the order shifted in
my $state = 0x5A;
for (1 .. $longest + 32) {
    push @probe, $state & 1;
    $state = ($state >> 1) | (((($state >> 0) ^ ($state >> 1)) & 1) << 6);
}
my $probe_text = join '', reverse @probe;
sub find_register {
    for my $si (@outputs) {
        for my $clk (grep { $_ != $si } @outputs) {
            for my $so (@inputs) {
                my $out = '0' x @probe;
                my $bits = parallel_port_scan($si, $so, $clk, $probe_text, $out);
                return if $bits < 0 && $bits != BENCHRIG_E_BAD_PIN;    # no port there
                next if $bits != @probe;
                my @out = reverse split //, $out;
                for my $stages (1 .. $longest) {
                    next if grep { $out[$_] != $probe[$_ - $stages] } $stages .. $#probe;
                    my $contents = substr $out, -$stages;    # as they came out
                    my $again = '0' x $stages;
                    parallel_port_scan($si, $so, $clk, $contents, $again);
                    return { si => $si, clk => $clk, so => $so, stages => $stages };
                }
            }
        }
    }
    return;
}
my $register = find_register();
my %register_pin = $register ? map { $_ => 1 } @$register{qw(si clk)} : ();

# The plug: each data line of a port that moves a status line (bits 3 to
# 7), and whether it reads inverted; not the lines the register is on.
my $found_plug = 0;
for my $port (@$ports) {
    my $busy = $port == $scan_port ? \%register_pin : {};
    write_parallel_port($port + 2, 0x00) unless grep { $_ == 1 || $_ >= 14 } keys %$busy;
    write_parallel_port($port, 0x00);    # control and data lines as after power-on
    my $idle = read_parallel_port($port + 1);
    die sprintf("the status register of 0x%X cannot be read: %d\n", $port, $idle) if $idle < 0;
    my @plug;    # data bit, status bit, inverted
    for my $from (grep { !$busy->{ $_ + 2 } } 0 .. 7) {
        write_parallel_port($port, 1 << $from);
        my $status = read_parallel_port($port + 1);
        write_parallel_port($port, 0x00);
        push @plug, map { [$from, $_, (($status >> $_) & 1) ^ 1] }
            grep { (($status ^ $idle) >> $_) & 1 } 3 .. 7;
    }
    next unless @plug;
    $found_plug = 1;
    my $all = 0;
    $all |= 1 << $_->[0] for @plug;
    my $failed = 0;
    for my $data (0x00, (map { 1 << $_->[0] } @plug), $all) {
        write_parallel_port($port, $data);
        my $status = read_parallel_port($port + 1);
        my @seen = map {
            my ($from, $to, $inverted) = @$_;
            my $expected = (($data >> $from) & 1) ^ $inverted;
            my $got = ($status >> $to) & 1;
            $failed++ if $got != $expected;
            "D$from:" . ($got == $expected ? 'ok' : 'WRONG');
        } @plug;
        printf "%s data 0x%02X -> status 0x%02X  %s\n", port_name($port), $data, $status, "@seen";
    }
    write_parallel_port($port, 0x00);
    die "the loopback plug on " . port_name($port) . " does not read back\n" if $failed;
}
print "no port has a loopback plug: the plug check is skipped\n" unless $found_plug;

# What one scan shifts in, the next reads out.
if ($register) {
    my ($si, $clk, $so, $stages) = @$register{qw(si clk so stages)};
    my $pattern = substr '10110011' x (1 + $stages / 8), 0, $stages;
    my $out = '0' x $stages;    # the scan-out is written into this string
    my $bits = parallel_port_scan($si, $so, $clk, $pattern, $out);
    die "the scan on LPT1 failed with $bits\n" if $bits != $stages;
    print "LPT1 scan in $pattern, out $out ($bits bits)\n";
    $bits = parallel_port_scan($si, $so, $clk, '0' x $stages, $out);
    print "LPT1 scan in ", '0' x $stages, ", out $out ($bits bits)\n";
    die "the shift register gave back $out, not $pattern\n" if $out ne $pattern;
} else {
    printf "no shift register of up to %d stages on %s (0x%X), where parallel_port_scan shifts: "
        . "the scan is skipped\n", $longest, port_name($scan_port), $scan_port;
}

my $nowhere = 0x300;
++$nowhere while read_parallel_port($nowhere) >= 0;
printf "read at 0x%03X (no port there): %d\n", $nowhere, read_parallel_port($nowhere);
