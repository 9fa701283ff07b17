#!/usr/bin/perl
# Surveys whatever bench the library runs (the built-in one, or the bench
# file BENCHRIG_BENCH names): the instruments on the GPIB bus with their
# *IDN? replies, the devices of the JTAG chain by their IDCODEs, and the
# parallel ports that have registers. Dies when the bench answers nothing.
use strict;
use warnings;
use File::Temp ();
use Brenholt_6bd5;

# Finding the listeners: an empty write sends no message but still
# addresses the instrument, so it costs a timeout only where nothing listens.
# The sub returns nothing; the library's GPIB debug lines say which writes
# went through, so they are caught from stderr while the bus is probed.
my $probe_timeout_ms = 20;
my $reply_timeout_ms = 5000;    # long enough for a slow, integrating instrument
sub listeners {
    my $log = File::Temp->new;
    open my $saved, '>&', \*STDERR or die "cannot keep stderr: $!\n";
    open STDERR, '>', $log->filename or die "cannot redirect stderr: $!\n";
    Brenholt::set_gpib_timeout($probe_timeout_ms);
    Brenholt::set_debug_gpib(1);
    Brenholt::gpib_write($_, '') for 1 .. 30;
    Brenholt::set_debug_gpib(0);
    open STDERR, '>&', $saved or die "cannot restore stderr: $!\n";
    open my $lines, '<', $log->filename or die "cannot read the debug lines: $!\n";
    return map { /^gpib: write (\d+) "" \(0 bytes\)$/ ? $1 : () } <$lines>;
}

my @listeners = listeners();
# Only a listener's reply is waited for, so a slow one is found without
# every empty address costing the long timeout.
Brenholt::set_gpib_timeout($reply_timeout_ms);
for my $address (@listeners) {
    my $id = Brenholt::gpib_query($address, '*IDN?');
    if ($id eq '') {
        printf "GPIB %2d: listens, but no *IDN? reply within %d ms\n", $address, $reply_timeout_ms;
    } else {
        printf "GPIB %2d: %s\n", $address, $id;
    }
}
print "GPIB: no instrument listens\n" unless @listeners;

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
