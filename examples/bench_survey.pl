#!/usr/bin/perl
# Surveys whatever bench the library runs (the built-in one, or the bench
# file BENCHRIG_BENCH names): the instruments that answer *IDN? on the GPIB
# bus, the devices of the JTAG chain by their IDCODEs, and the parallel
# ports that have registers. Dies when the bench answers nothing.
use strict;
use warnings;
use Brenholt_6bd5;

Brenholt::set_gpib_timeout(20);    # a missing instrument costs one timeout
my $instruments = 0;
for my $address (1 .. 30) {
    my $id = Brenholt::gpib_query($address, '*IDN?');
    $id =~ s/\r?\n\z//;
    next if $id eq '';
    printf "GPIB %2d: %s\n", $address, $id;
    ++$instruments;
}
print "GPIB: no instrument answers\n" unless $instruments;

my $reset = Brenholt::jtag_reset();
die "the chain does not reset ($reset)\n" if $reset != 0;
# After reset every device shows its IDCODE, or one BYPASS bit without one;
# ones shifted in behind them read as the IDCODE 0xFFFFFFFF that ends the chain.
my $length = 1007;
my $out = Brenholt::jtag_scan_dr($length, '1' x $length);
die "data scan refused: $out\n" if $out =~ /^ERROR:/;
my @bits = reverse split //, $out;    # in the order they left TDO
my @devices;
my $ended = 0;
while (@bits >= 32 || (@bits && $bits[0] eq '0')) {
    if ($bits[0] eq '0') {
        shift @bits;
        push @devices, 'no IDCODE';
        next;
    }
    my $idcode = oct('0b' . join '', reverse splice @bits, 0, 32);
    if ($idcode == 0xFFFFFFFF) {
        $ended = 1;
        last;
    }
    push @devices, sprintf 'IDCODE 0x%08X', $idcode;
}
die "the chain's end was not found in $length bits\n" unless $ended;
die "no device on the chain\n" unless @devices;
my @from_tdi = reverse @devices;
print "JTAG device $_ (from TDI): $from_tdi[$_]\n" for 0 .. $#from_tdi;

for my $base (0x378, 0x278, 0x3BC) {
    my $status = Brenholt::read_parallel_port($base + 1);
    next if $status < 0;
    printf "parallel port 0x%03X: status 0x%02X\n", $base, $status;
}
