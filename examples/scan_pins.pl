#!/usr/bin/perl
# An interconnect test through boundary scan: drives each output pin of the
# board's device low and high and reads the level back on the input pin it
# is wired to, then reads an unwired input and asks for a pin that is not
# there.
use strict;
use warnings;
use Brenholt_6bd5;

# The board's nets: the driving pin and the pin that should see it.
my @nets = (
    # name, driver pin, receiver pin
    ['OUT0 -> IN0', 11, 1],
    ['OUT1 -> IN1', 12, 2],
    ['TSO0 -> IN2', 21, 3],
    ['BIO0 -> IN3', 25, 4],
    ['OUT2 -> BIO1', 13, 26],
);

Brenholt::jtag_reset();
Brenholt::VTXScanSetWaitTime(10);    # microseconds between driving and sampling

my $faults = 0;
for my $net (@nets) {
    my ($name, $driver, $receiver) = @$net;
    my @seen;
    for my $level (0, 1) {
        my $set = Brenholt::VTXScanSetPin($driver, $level);
        die "pin $driver cannot be driven: $set\n" if $set < 0;
        push @seen, Brenholt::VTXScanGetPin($receiver);
    }
    my $ok = $seen[0] == 0 && $seen[1] == 1;
    $faults++ unless $ok;
    printf "%-13s pin %2d -> pin %2d: drove 0 read %d, drove 1 read %d  %s\n",
        $name, $driver, $receiver, @seen, $ok ? 'ok' : 'FAULT';
}

printf "unwired IN5 (pin 6) reads %d (pulled up)\n", Brenholt::VTXScanGetPin(6);
printf "pin 99: set gives %d, get gives %d\n",
    Brenholt::VTXScanSetPin(99, 1), Brenholt::VTXScanGetPin(99);
Brenholt::jtag_reset();    # the pins back to the device's own logic

die "$faults of ", scalar @nets, " nets failed\n" if $faults;
print "all ", scalar @nets, " nets pass\n";
