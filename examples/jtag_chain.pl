#!/usr/bin/perl
# Finds the devices on the JTAG chain: resets it, so that every device puts
# its IDCODE (or a one-bit BYPASS register) on the data path, and reads the
# path out from the TDO end. Then puts every device in BYPASS and counts the
# devices by the delay a bit takes through the chain.
use strict;
use warnings;
use Vantrex_JTAG_6bd5;

my $hz = Vantrex_JTAG::jtag_set_clock(1_000_000);
if ($hz == -7) {    # BENCHRIG_E_NOT_IMPLEMENTED: an adapter with a clock of its own
    print "TCK as the adapter sets it\n";
} else {
    die "the JTAG clock cannot be set: $hz\n" if $hz < 0;
    print "TCK $hz Hz\n";
}

Vantrex_JTAG::jtag_reset() == 0 or die "the chain does not reset\n";

# Scan text has its first bit out of TDO as the last character. Shift ones
# in behind the registers: 32 ones read as an IDCODE mark the chain's end.
my $length = 8 * 32;
my $out = Vantrex_JTAG::jtag_scan_dr($length, '1' x $length);
die "data scan refused: $out\n" if $out =~ /^ERROR:/;
my @bits = reverse split //, $out;    # in the order they came out of TDO

my @devices;
while (@bits) {
    if ($bits[0] eq '0') {            # a BYPASS register captures 0
        shift @bits;
        push @devices, undef;
        next;
    }
    last if @bits < 32;
    my $idcode = oct('0b' . join '', reverse splice @bits, 0, 32);
    last if $idcode == 0xFFFFFFFF;    # the ones shifted in: the end of the chain
    push @devices, $idcode;
}
die "no device found on the chain\n" unless @devices;

# The device nearest TDO comes out first; number them from TDI.
@devices = reverse @devices;
for my $i (0 .. $#devices) {
    my $id = $devices[$i];
    if (!defined $id) {
        printf "device %d: no IDCODE (BYPASS after reset)\n", $i;
        next;
    }
    printf "device %d: IDCODE 0x%08X (version %d, part 0x%04X, manufacturer 0x%03X)\n",
        $i, $id, $id >> 28, ($id >> 12) & 0xFFFF, ($id >> 1) & 0x7FF;
}

# All ones into every instruction register selects BYPASS everywhere; the
# captured ...01 of each register shows where the devices' registers meet.
my $ir_length = 12;
my $captured = Vantrex_JTAG::jtag_scan_ir($ir_length, '1' x $ir_length);
die "instruction scan refused: $captured\n" if $captured =~ /^ERROR:/;
print "IR capture ($ir_length bits): $captured\n";

# In BYPASS each device delays a bit by one clock: count the clocks.
my $probe = Vantrex_JTAG::jtag_scan_dr(16, '0' x 15 . '1');
my $delay = length($probe) - 1 - rindex($probe, '1');
print "DR scan in BYPASS: $probe, a delay of $delay bits\n";
die "the bypass delay ($delay) does not match the ", scalar @devices, " devices found\n"
    if $delay != @devices;
