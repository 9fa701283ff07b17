#!/usr/bin/perl
# Finds the devices on the JTAG chain: resets it, so that every device puts
# its IDCODE (or a one-bit BYPASS register) on the data path, and reads the
# path out from the TDO end. Then measures the instruction path with one
# instruction scan, which leaves every device in BYPASS, and counts the
# devices by the delay a bit takes through the chain. On a bench without a
# JTAG chain it says so and does nothing.
use strict;
use warnings;
use FindBin;
use lib "$FindBin::Bin/lib";
use Vantrex_JTAG_6bd5 qw(BENCHRIG_E_NO_FAMILY BENCHRIG_E_NOT_IMPLEMENTED);
use BenchProbe 'Vantrex_JTAG_6bd5';

my $hz = Vantrex_JTAG::jtag_set_clock(1_000_000);
if ($hz == BENCHRIG_E_NO_FAMILY) {
    skipped('the JTAG chain', 'JTAG chain');
    exit 0;
}
if ($hz == BENCHRIG_E_NOT_IMPLEMENTED) {    # an adapter with a clock of its own
    print "TCK as the adapter sets it\n";
} else {
    die "the JTAG clock cannot be set: $hz\n" if $hz < 0;
    print "TCK $hz Hz\n";
}

Vantrex_JTAG::jtag_reset() == 0 or die "the chain does not reset\n";
my @devices = chain_devices();
die "no device found on the chain\n" unless @devices;

# The device nearest TDI first.
for my $i (0 .. $#devices) {
    my $id = $devices[$i];
    if (!defined $id) {
        printf "device %d: no IDCODE (BYPASS after reset)\n", $i;
        next;
    }
    printf "device %d: IDCODE 0x%08X (version %d, part 0x%04X, manufacturer 0x%03X)\n",
        $i, $id, $id >> 28, ($id >> 12) & 0xFFFF, ($id >> 1) & 0x7FF;
}

# Every instruction register captures ...01, which shows where the
# devices' registers meet; the ones shifted in behind select BYPASS
# everywhere.
my ($ir_length, $captured) = chain_ir();
if (!defined $ir_length) {
    print "IR capture and the BYPASS delay: skipped, the adapter gives no IR scan-out ($captured)\n";
    exit 0;
}
print "IR capture ($ir_length bits): $captured\n";

# In BYPASS each device delays a bit by one clock: count the clocks.
my $probe_length = @devices < 16 ? 16 : @devices + 16;
my $probe = Vantrex_JTAG::jtag_scan_dr($probe_length, '0' x ($probe_length - 1) . '1');
my $delay = length($probe) - 1 - rindex($probe, '1');
print "DR scan in BYPASS: $probe, a delay of $delay bits\n";
die "the bypass delay ($delay) does not match the ", scalar @devices, " devices found\n"
    if $delay != @devices;
