#!/usr/bin/perl
# Runs on examples/benches/board_bring_up.yaml (BENCHRIG_BENCH): powers the
# board, checks the four devices of its chain by IDCODE and instruction
# capture, and runs the port expander's test loops.
use strict;
use warnings;
use Brenholt_6bd5;

my $supply = 1;
Brenholt::set_gpib_timeout(1000);
my $id = Brenholt::gpib_query($supply, '*IDN?');
die "no supply at GPIB address $supply\n" if $id eq '';
Brenholt::gpib_write($supply, 'VOLT 3.3;OUTP ON');
my $volts = Brenholt::gpib_query($supply, 'MEAS:VOLT?');
die "the board supply gives '$volts', not 3.3 V\n" if $volts eq '' || abs($volts - 3.3) > 1e-6;
print "board powered: $id at $volts V\n";

# TDI to TDO: BR-CPU9, BR-FX12, BR-PX16, then BR-CB2 without IDCODE.
my @idcodes = (0x3A91C0F5, 0x0F12A0B3, 0x21016587);
Brenholt::jtag_reset() == 0 or die "the chain does not reset\n";
my $expected = join('', map { sprintf '%032b', $_ } @idcodes) . '0';
my $length = length $expected;
my $out = Brenholt::jtag_scan_dr($length, '0' x $length);
die "after reset the chain reads\n  $out\nnot\n  $expected\n" if $out ne $expected;
printf "IDCODEs after reset: %s, and one BYPASS bit\n", join ', ', map { sprintf '0x%08X', $_ } @idcodes;

# Every instruction register captures ...01: 6 + 8 + 5 + 2 bits.
my $ir = Brenholt::jtag_scan_ir(21, '1' x 21);
die "instruction capture reads $ir\n" if $ir ne '000001' . '00000001' . '00001' . '01';
print "IR capture: $ir\n";

# The expander's test loops: OUT0 (pin 11) to IN0 (1), OUT1 (12) to IN1 (2).
for my $loop ([11, 1], [12, 2]) {
    my ($drive, $sense) = @$loop;
    for my $level (1, 0, 1) {
        Brenholt::VTXScanSetPin($drive, $level) == 0 or die "pin $drive cannot be driven\n";
        my $read = Brenholt::VTXScanGetPin($sense);
        die "pin $drive at $level reads $read on pin $sense\n" if $read != $level;
    }
    print "loop pin $drive -> pin $sense: ok\n";
}
# PGOOD (pin 5) has nothing on it yet: it reads the board's pull-up.
my $pgood = Brenholt::VTXScanGetPin(5);
die "PGOOD reads $pgood with nothing driving it\n" if $pgood != 1;
# An input cannot be driven.
my $refused = Brenholt::VTXScanSetPin(5, 0);
die "driving the input PGOOD gave $refused\n" if $refused != -9;
print "PGOOD undriven reads 1; driving it is refused ($refused)\n";
