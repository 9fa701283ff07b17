#!/usr/bin/perl
# Surveys whatever bench the library runs (the built-in one, or the bench
# file BENCHRIG_BENCH names): the instruments on the GPIB bus with their
# *IDN? replies, the devices of the JTAG chain by their IDCODEs, and the
# parallel ports that have registers. A family the bench lacks is one line
# saying it is skipped. Dies when the bench answers nothing.
use strict;
use warnings;
use FindBin;
use lib "$FindBin::Bin/lib";
use Brenholt_6bd5 qw(BENCHRIG_E_NO_FAMILY);
use BenchProbe 'Brenholt_6bd5';

my $reply_timeout_ms = 5000;    # long enough for a slow, integrating instrument
my $found = 0;

my $listeners = gpib_listeners();
if (!$listeners) {
    skipped('GPIB', 'GPIB bus');
} else {
    # Only a listener's reply is waited for, so a slow one is found without
    # every empty address costing the long timeout.
    Brenholt::set_gpib_timeout($reply_timeout_ms);
    for my $address (@$listeners) {
        my $id = Brenholt::gpib_query($address, '*IDN?');
        if ($id eq '') {
            printf "GPIB %2d: listens, but no *IDN? reply within %d ms\n", $address, $reply_timeout_ms;
        } else {
            printf "GPIB %2d: %s\n", $address, $id;
        }
    }
    print "GPIB: no instrument listens\n" unless @$listeners;
    $found += @$listeners;
}

my $reset = Brenholt::jtag_reset();
if ($reset == BENCHRIG_E_NO_FAMILY) {
    skipped('JTAG', 'JTAG chain');
} else {
    die "the chain does not reset ($reset)\n" if $reset != 0;
    my @devices = chain_devices();
    die "no device on the chain\n" unless @devices;
    printf "JTAG device %d (from TDI): %s\n", $_,
        defined $devices[$_] ? sprintf('IDCODE 0x%08X', $devices[$_]) : 'no IDCODE'
        for 0 .. $#devices;
    $found += @devices;
}

my $ports = parallel_ports();
if (!$ports) {
    skipped('parallel ports', 'parallel port');
} else {
    for my $base (@$ports) {
        printf "parallel port 0x%03X: status 0x%02X\n", $base, Brenholt::read_parallel_port($base + 1);
    }
    $found += @$ports;
}
die "the bench answers nothing\n" unless $found;
