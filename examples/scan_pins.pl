#!/usr/bin/perl
# An interconnect test through boundary scan, on whatever board the chain is
# on: finds the pins of the board's device (the numbers the scan-pin subs
# take), finds the board's nets by driving each output low and high while
# reading every other pin, then checks each net on its own, reads an input
# that no output reaches and asks for a pin that is not there. Driving runs
# through EXTEST, one output at a time, every other pin at its safe value.
# On a bench without a JTAG chain it says so and does nothing.
use strict;
use warnings;
use FindBin;
use lib "$FindBin::Bin/lib";
use Brenholt_6bd5 qw(BENCHRIG_E_NO_FAMILY BENCHRIG_E_BAD_PIN);
use BenchProbe 'Brenholt_6bd5';

# The pin numbers looked for: plain numbers, and grid balls of rows A to BL
# (row * 1000 + column).
my $highest_pin = 65535;
# The pins of the parts this script knows by name, by IDCODE: the built-in
# board's BR-PX24. Any other part's pins go by number.
my %pin_names = (
    0x21024587 => {
        (map { $_ => 'IN' . ($_ - 1) } 1 .. 8), (map { $_ => 'OUT' . ($_ - 11) } 11 .. 18),
        21 => 'TSO0', 22 => 'TSO1', 25 => 'BIO0', 26 => 'BIO1',
    },
);

my $reset = Brenholt::jtag_reset();
if ($reset == BENCHRIG_E_NO_FAMILY) {
    skipped('the interconnect test', 'JTAG chain');
    exit 0;
}
die "the chain does not reset ($reset)\n" if $reset != 0;
my ($names) = map { $pin_names{$_} // () } grep { defined } chain_devices();
$names //= {};
sub pin_text {
    my ($pin) = @_;
    return defined $names->{$pin} ? "$names->{$pin} (pin $pin)" : "pin $pin";
}
Brenholt::VTXScanSetWaitTime(10);    # microseconds between driving and sampling

# A pin reads 0 or 1; a number that is no pin reads -1 at once, with no scan.
my @pins = grep { Brenholt::VTXScanGetPin($_) >= 0 } 1 .. $highest_pin;
die "the board's device has no pin numbered 1 to $highest_pin\n" unless @pins;

# The nets: each pin that follows an output driven 0, then 1.
my (@drivers, @nets);
for my $driver (@pins) {
    my $set = Brenholt::VTXScanSetPin($driver, 0);
    next if $set == BENCHRIG_E_BAD_PIN;    # an input
    die "pin $driver cannot be driven: $set\n" if $set < 0;
    push @drivers, $driver;
    my @low = map { Brenholt::VTXScanGetPin($_) } @pins;
    Brenholt::VTXScanSetPin($driver, 1);
    my @high = map { Brenholt::VTXScanGetPin($_) } @pins;
    push @nets, map { [$driver, $pins[$_]] }
        grep { $pins[$_] != $driver && $low[$_] == 0 && $high[$_] == 1 } 0 .. $#pins;
    Brenholt::jtag_reset();    # the pins back to the device's own logic
}
my %driven = map { $_ => 1 } @drivers;

# Each net again, on its own.
my $faults = 0;
for my $net (sort { $a->[1] <=> $b->[1] } @nets) {
    my ($driver, $receiver) = @$net;
    my @seen;
    for my $level (0, 1) {
        my $set = Brenholt::VTXScanSetPin($driver, $level);
        die "pin $driver cannot be driven: $set\n" if $set < 0;
        push @seen, Brenholt::VTXScanGetPin($receiver);
    }
    my $ok = $seen[0] == 0 && $seen[1] == 1;
    $faults++ unless $ok;
    my $name = defined $names->{$driver} && defined $names->{$receiver}
        ? sprintf('%-13s ', "$names->{$driver} -> $names->{$receiver}") : '';
    printf "%spin %2d -> pin %2d: drove 0 read %d, drove 1 read %d  %s\n",
        $name, $driver, $receiver, @seen, $ok ? 'ok' : 'FAULT';
}
print "no output of the board's device reaches another of its pins\n" unless @nets;

# An input no output reaches reads what the board leaves it at: the level
# most such inputs read, since one may be driven from elsewhere on the board.
Brenholt::jtag_reset();
my %reached = map { $_->[1] => 1 } @nets;
my @unwired = map { [$_, Brenholt::VTXScanGetPin($_)] } grep { !$driven{$_} && !$reached{$_} } @pins;
if (@unwired) {
    my $high = grep { $_->[1] == 1 } @unwired;
    my $level = $high * 2 >= @unwired ? 1 : 0;
    my ($pin) = map { $_->[1] == $level ? $_->[0] : () } @unwired;
    printf "unwired %s reads %d (pulled %s)\n", pin_text($pin), $level, $level ? 'up' : 'down';
} else {
    print "every input of the board's device is reached by one of its outputs\n";
}
my %is_pin = map { $_ => 1 } @pins;
my $no_pin = $is_pin{99} ? $pins[-1] + 1 : 99;
printf "pin %d: set gives %d, get gives %d\n", $no_pin,
    Brenholt::VTXScanSetPin($no_pin, 1), Brenholt::VTXScanGetPin($no_pin);
Brenholt::jtag_reset();    # the pins back to the device's own logic

die "$faults of ", scalar @nets, " nets failed\n" if $faults;
print @nets == 1 ? "the one net passes\n" : "all " . @nets . " nets pass\n" if @nets;
