#!/usr/bin/perl
# Runs on examples/benches/board_bring_up.yaml (BENCHRIG_BENCH): powers the
# board, checks the four devices of its chain by IDCODE and instruction
# capture, runs the port expander's test loops, and checks the two board
# pins wired to the parallel port: the boot strap the port drives and the
# CPU reset line the port reads. What needs a family the bench lacks is
# skipped, saying so.
use strict;
use warnings;
use FindBin;
use lib "$FindBin::Bin/../lib";
use Brenholt_6bd5 qw(BENCHRIG_E_NO_FAMILY);
use BenchProbe 'Brenholt_6bd5';

# The supply is the instrument on the bus that answers VOLT?.
my $listeners = gpib_listeners();
if (!$listeners) {
    skipped('powering the board', 'GPIB bus');
} else {
    Brenholt::set_gpib_timeout(1000);
    my $supply = gpib_roles(@$listeners)->{supply};
    die "no supply on the GPIB bus (no instrument answers VOLT?)\n" unless defined $supply;
    my $id = Brenholt::gpib_query($supply, '*IDN?');
    die "no supply at GPIB address $supply\n" if $id eq '';
    Brenholt::gpib_write($supply, 'VOLT 3.3;OUTP ON');
    my $volts = Brenholt::gpib_query($supply, 'MEAS:VOLT?');
    die "the board supply gives '$volts', not 3.3 V\n" if $volts eq '' || abs($volts - 3.3) > 1e-6;
    print "board powered: $id at $volts V\n";
}

my $reset = Brenholt::jtag_reset();
if ($reset == BENCHRIG_E_NO_FAMILY) {
    skipped('the chain, its pins and the port wires', 'JTAG chain');
    exit 0;
}
# TDI to TDO: BR-CPU9, BR-FX12, BR-PX16, then BR-CB2 without IDCODE.
my @idcodes = (0x3A91C0F5, 0x0F12A0B3, 0x21016587);
$reset == 0 or die "the chain does not reset ($reset)\n";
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

# The boot strap BOOT (pin 6, an input) hangs on D0 of the port at 0x378
# (DB-25 pin 2): the port's data register drives it, seen both by the scan
# pins and by a plain SAMPLE/PRELOAD scan of the chain.
my $port = 0x378;
if (Brenholt::read_parallel_port($port + 1) == BENCHRIG_E_NO_FAMILY) {
    skipped('the boot strap and the reset line on the port', 'parallel port');
    exit 0;
}
my ($boot_pin, $boot_cell) = (6, 5);    # BOOT is the expander's boundary cell 5
# SAMPLE/PRELOAD on the expander, BYPASS elsewhere; TDI end on the left.
my $sample_ir = '111111' . '11111111' . '00010' . '11';
sub boot_sampled {
    my $ir = Brenholt::jtag_scan_ir(length $sample_ir, $sample_ir);
    die "SAMPLE/PRELOAD refused: $ir\n" if $ir =~ /^ERROR:/;
    # One BYPASS bit each for BR-CPU9 and BR-FX12, the expander's 11 cells
    # (cell 10 leftmost), one BYPASS bit for BR-CB2.
    my $dr = Brenholt::jtag_scan_dr(14, '0' x 14);
    die "SAMPLE scan refused: $dr\n" if $dr =~ /^ERROR:/;
    return substr($dr, 2 + 10 - $boot_cell, 1);
}
for my $level (0, 1, 0) {
    Brenholt::write_parallel_port($port, $level);
    my $pin = Brenholt::VTXScanGetPin($boot_pin);
    die "D0 at $level, but BOOT (pin $boot_pin) reads $pin\n" if $pin != $level;
    my $sampled = boot_sampled();
    die "D0 at $level, but a SAMPLE scan sees BOOT at $sampled\n" if $sampled != $level;
    printf "port 0x%03X data 0x%02X: BOOT reads %d, SAMPLE sees %d\n", $port, $level, $pin, $sampled;
}

# The CPU's reset line CPU_RST_N (pin 17, an output) also goes to the port's
# nAck (DB-25 pin 10, status bit 6): what EXTEST drives on it shows there.
my ($reset_pin, $nack) = (17, 0x40);
for my $level (0, 1, 0) {
    Brenholt::VTXScanSetPin($reset_pin, $level) == 0 or die "pin $reset_pin cannot be driven\n";
    my $status = Brenholt::read_parallel_port($port + 1);
    die "the port's status register cannot be read ($status)\n" if $status < 0;
    my $seen = ($status & $nack) ? 1 : 0;
    die "CPU_RST_N driven to $level, but nAck reads $seen (status 0x" . sprintf('%02X', $status) . ")\n"
        if $seen != $level;
    printf "CPU_RST_N driven to %d: port 0x%03X status 0x%02X, nAck %d\n", $level, $port + 1,
        $status, $seen;
}
