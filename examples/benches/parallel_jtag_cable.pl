#!/usr/bin/perl
# Runs on examples/benches/parallel_jtag_cable.yaml (BENCHRIG_BENCH): walks
# the chain's TAPs through the DLC5 cable on the parallel port at 0x378 by
# hand, reads every IDCODE with parallel_port_scan, and checks that the
# USB JTAG controller sees the same chain.
use strict;
use warnings;
use FindBin;
use lib "$FindBin::Bin/../lib";
use Brenholt_6bd5 qw(BENCHRIG_E_NO_FAMILY);
use BenchProbe 'Brenholt_6bd5';

# The cable needs the port and the chain behind it.
my $port = 0x378;
if (Brenholt::read_parallel_port($port + 1) == BENCHRIG_E_NO_FAMILY) {
    skipped('the chain through the cable', 'parallel port');
    exit 0;
}
if (Brenholt::jtag_reset() == BENCHRIG_E_NO_FAMILY) {
    skipped('the chain through the cable', 'JTAG chain');
    exit 0;
}
# DLC5: TDI on D0, TCK on D1, TMS on D2; TDO on Select (pin 13).
my ($tdi_pin, $tck_pin, $tdo_pin) = (2, 3, 13);
my $tms_bit = 0x04;
my $tck_bit = 0x02;

# One TCK with TMS at $tms: TMS set while TCK is low, then TCK up and down.
sub clock_tms {
    my ($tms) = @_;
    my $data = $tms ? $tms_bit : 0;
    for my $value ($data, $data | $tck_bit, $data) {
        Brenholt::write_parallel_port($port, $value);
    }
}

# Test-Logic-Reset (five TCKs with TMS high) selects IDCODE, BYPASS without
# one; then Run-Test/Idle, Select-DR-Scan, Capture-DR and Shift-DR.
clock_tms($_) for 1, 1, 1, 1, 1, 0, 1, 0, 0;

# TMS stays low through the scan: every bit is one TCK in Shift-DR. TDI end
# on the left: BR-MCU7, BR-FX12, then BR-CB2's one BYPASS bit.
my @idcodes = (0x14D3716B, 0x0F12A0B3);
my $expected = join('', map { sprintf '%032b', $_ } @idcodes) . '0';
my $out = '0' x length $expected;
my $bits = Brenholt::parallel_port_scan($tdi_pin, $tdo_pin, $tck_pin, '0' x length $expected, $out);
die "the scan through the cable failed with $bits\n" if $bits != length $expected;
die "through the cable the chain reads\n  $out\nnot\n  $expected\n" if $out ne $expected;
printf "IDCODEs through the DLC5 cable on 0x%03X: %s, and one BYPASS bit\n", $port,
    join ', ', map { sprintf '0x%08X', $_ } @idcodes;

# Out of Shift-DR and back to Run-Test/Idle, where the controller finds the
# chain as the cable left it; its own reset and scan read the same codes.
clock_tms($_) for 1, 1, 0;
Brenholt::jtag_reset() == 0 or die "the chain does not reset\n";
my $scanned = Brenholt::jtag_scan_dr(length $expected, '0' x length $expected);
die "through the USB controller the chain reads\n  $scanned\n" if $scanned ne $expected;
print "the USB JTAG controller reads the same chain\n";
