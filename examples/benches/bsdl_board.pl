#!/usr/bin/perl
# Runs on examples/benches/bsdl_board.yaml (BENCHRIG_BENCH): a board whose
# two devices come from their BSDL files. Checks what the files say: each
# device's IDCODE and instruction capture, U1's USERCODE register; then U1's
# pins through the scan-pin functions, by the numbers its grid balls get
# (row letter A = 1, B = 2, ... times 1000, plus the column: ball C4 is
# 3004), and U2's outputs through raw EXTEST and CLAMP scans laid out from
# its boundary register.
use strict;
use warnings;
use FindBin;
use lib "$FindBin::Bin/../lib";
use Brenholt_6bd5 qw(BENCHRIG_E_NO_FAMILY);
use BenchProbe 'Brenholt_6bd5';

# TDI to TDO: U1 (BR-IOX16, IR 5, 20 cells), U2 (BR-CLK8, IR 3, 9 cells).
my %ball = (
    'SENSE(0)' => 2001, 'SENSE(1)' => 2002, 'SENSE(2)' => 2003, 'SENSE(3)' => 2004,
    'DRIVE(1)' => 3003, 'DRIVE(0)' => 3004,
    'TS' => 4001, 'IRQ_N' => 4002, 'IO(1)' => 4003, 'IO(2)' => 4004, 'MON' => 5001,
    'TCK' => 1001,
);
sub set_pin {
    my ($name, $level) = @_;
    my $result = Brenholt::VTXScanSetPin($ball{$name}, $level);
    die "$name (pin $ball{$name}) cannot be driven to $level: $result\n" if $result != 0;
}
sub pin { return Brenholt::VTXScanGetPin($ball{ $_[0] }) }
sub expect {
    my ($what, $got, $want) = @_;
    die "$what: read $got, expected $want\n" if $got ne $want;
    print "$what: $got\n";
}

my $reset = Brenholt::jtag_reset();
if ($reset == BENCHRIG_E_NO_FAMILY) {
    skipped('the board of BSDL-described devices', 'JTAG chain');
    exit 0;
}
# After reset each device holds IDCODE: U1's is the revision the bench file
# gives (its BSDL file leaves the version bits open), U2's its file's.
$reset == 0 or die "the chain does not reset ($reset)\n";
expect('IDCODEs', Brenholt::jtag_scan_dr(64, '0' x 64),
       sprintf('%032b%032b', 0x3691644B, 0x20085097));
# INSTRUCTION_CAPTURE: U1's "0X101" (the X captured 0), U2's "001".
expect('IR capture', Brenholt::jtag_scan_ir(8, '1' x 8), '00101' . '001');
# USERCODE selects U1's 32-bit register, which captures 0s; U2 in BYPASS:
# 33 bits of 0 come out ahead of the ones shifted in.
Brenholt::jtag_scan_ir(8, '00101' . '111');
expect('USERCODE and BYPASS', Brenholt::jtag_scan_dr(64, '1' x 64), '1' x 31 . '0' x 33);
Brenholt::jtag_reset();

# A push-pull output looped back on the board: DRIVE(0) to SENSE(2).
for my $level (1, 0, 1) {
    set_pin('DRIVE(0)', $level);
    expect("DRIVE(0) at $level, SENSE(2)", pin('SENSE(2)'), $level);
}
# The tri-state TS is off until it is set (the board pulls SENSE(3) down),
# and off again after reset.
expect('TS off, SENSE(3)', pin('SENSE(3)'), 0);
set_pin('TS', 1);
expect('TS at 1, SENSE(3)', pin('SENSE(3)'), 1);
Brenholt::jtag_reset();
expect('TS off after reset, SENSE(3)', pin('SENSE(3)'), 0);
# The open-drain IRQ_N lets go at 1, and its weak pull-up holds the line
# high against the board's pull-down.
for my $level (1, 0, 1) {
    set_pin('IRQ_N', $level);
    expect("IRQ_N at $level, MON", pin('MON'), $level);
}
# IO(1) is bidirectional with a pull-up while its driver is off.
set_pin('IO(1)', 0);
expect('IO(1) driven 0', pin('IO(1)'), 0);
Brenholt::jtag_reset();
expect('IO(1) off, its pull-up', pin('IO(1)'), 1);
# IO(2)'s bus keeper holds the level it last drove once its driver is off.
for my $level (1, 0) {
    set_pin('IO(2)', $level);
    Brenholt::jtag_reset();
    expect("IO(2) off after driving $level, its keeper", pin('IO(2)'), $level);
}
# Inputs cannot be driven, and a ball without a cell (TCK) is no pin.
my $refused = Brenholt::VTXScanSetPin($ball{'SENSE(0)'}, 1);
die "driving the input SENSE(0) gave $refused\n" if $refused != -9;
$refused = Brenholt::VTXScanSetPin($ball{TCK}, 1);
die "driving TCK's ball gave $refused\n" if $refused != -9;
print "driving an input or TCK is refused\n";

# U2 in BYPASS drives its own safe values: RST_N 0, its clocks off.
Brenholt::jtag_reset();
expect('U2 in BYPASS: RST_N at SENSE(0)', pin('SENSE(0)'), 0);
expect('U2 in BYPASS: CLKOUT(1) off at SENSE(1)', pin('SENSE(1)'), 0);

# EXTEST in U2 from its boundary register, cell 8 on the left: LOCK 1,
# RST_N 1, CLKOUT(4..1) 0001, the clocks' control cell 1 (enabled), OE, REF.
# U1 samples meanwhile; the second scan's capture shows what U2 drives.
Brenholt::jtag_reset();
Brenholt::jtag_scan_ir(8, '00001' . '000');
my $u2_image = '11' . '0001' . '1' . '00';
Brenholt::jtag_scan_dr(29, '0' x 20 . $u2_image);
my $dr = Brenholt::jtag_scan_dr(29, '0' x 20 . $u2_image);
my $u1_cell = sub { substr($dr, 19 - $_[0], 1) };    # U1's cells, 19 on the left
expect('U2 EXTEST: RST_N at U1 SENSE(0)', $u1_cell->(1), 1);
expect('U2 EXTEST: CLKOUT(1) at U1 SENSE(1)', $u1_cell->(2), 1);
expect('U2 EXTEST: CLKOUT(2) driven 0 at U1 IO(1)', $u1_cell->(13), 0);

# DRIVE(1) reaches U2's OE: U1 in CLAMP keeps driving it while a SAMPLE of
# U2 captures it (U1's one bypass bit on the left, then U2's cells).
Brenholt::jtag_reset();
for my $level (1, 0) {
    set_pin('DRIVE(1)', $level);
    Brenholt::jtag_scan_ir(8, '00111' . '001');
    my $sample = Brenholt::jtag_scan_dr(10, '0' x 10);
    expect("DRIVE(1) at $level under CLAMP, U2 samples OE", substr($sample, 1 + 8 - 1, 1), $level);
}
Brenholt::jtag_reset();
print "the board passes\n";
