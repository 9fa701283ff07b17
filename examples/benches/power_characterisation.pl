#!/usr/bin/perl
# Runs on examples/benches/power_characterisation.yaml (BENCHRIG_BENCH):
# steps the supply through a few voltages into the 10 ohm load, reading the
# voltage with the DMM and the current the supply delivers, and checks the
# supply refuses a voltage beyond its 60 V.
use strict;
use warnings;
use Brenholt_6bd5;

my %address = (supply => 5, dmm => 22, load => 9);
my %identity = (
    supply => 'Benchrig,PS-6010,SIM0101,2.3',
    dmm    => 'Benchrig,DM-6500,SIM0102,1.4',
    load   => 'Benchrig,EL-150,SIM0103,1.1',
);

Brenholt::set_gpib_timeout(1000);

sub ask {
    my ($who, $command) = @_;
    my $reply = Brenholt::gpib_query($address{$who}, $command);
    $reply =~ s/\r?\n\z//;
    die "$who gave no reply to $command\n" if $reply eq '';
    return $reply;
}

for my $who (qw(supply dmm load)) {
    my $id = ask($who, '*IDN?');
    die "$who at $address{$who} is '$id', not $identity{$who}\n" if $id ne $identity{$who};
    printf "%-6s at %2d: %s\n", $who, $address{$who}, $id;
}

Brenholt::gpib_write($address{supply}, '*CLS;VOLT 0;CURR 2;OUTP ON');
print "   set V   DMM V     supply A\n";
for my $volts (1, 2.5, 5, 12) {
    Brenholt::gpib_write($address{supply}, "VOLT $volts");
    my $measured = ask(dmm => 'MEAS:VOLT:DC?');
    my $amps = ask(supply => 'MEAS:CURR?');
    printf "%8.3f %8.4f %10.5f\n", $volts, $measured, $amps;
    die "the DMM reads $measured V with $volts V set\n" if abs($measured - $volts) > 1e-6;
    # 10 ohm of load beside the DMM's 10 Mohm.
    my $expected = $volts / 10 + $volts / 10e6;
    die "the supply delivers $amps A, expected $expected A\n" if abs($amps - $expected) > 1e-6;
}

# A voltage beyond the supply's 60 V is refused, not clamped.
Brenholt::gpib_write($address{supply}, 'VOLT 75');
my $kept = ask(supply => 'VOLT?');
my $error = ask(supply => 'SYST:ERR?');
die "VOLT 75 left the supply at $kept V\n" if $kept != 12;
die "VOLT 75 queued '$error'\n" unless $error =~ /^-222,/;
print "VOLT 75 refused: $error, still $kept V\n";

Brenholt::gpib_write($address{supply}, 'OUTP OFF');
my $off = ask(dmm => 'MEAS:VOLT:DC?');
die "the output is off but the DMM reads $off V\n" if $off != 0;
print "output off: DMM reads $off V\n";
