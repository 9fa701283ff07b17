#!/usr/bin/perl
# Finds the bench's power supply and multimeter on the GPIB bus (the first
# instrument that answers VOLT?, and the first other that answers CONF?),
# identifies them, sets a voltage on the supply and measures it with the
# meter, which on the built-in bench is wired to the supply's output. What
# the bus lacks is skipped, saying so; on a bench without a GPIB bus it says
# so and does nothing.
use strict;
use warnings;
use FindBin;
use lib "$FindBin::Bin/lib";
use Brenholt_6bd5;
use BenchProbe 'Brenholt_6bd5';

my $volts = shift // 3.3;

my $listeners = gpib_listeners();
if (!$listeners) {
    skipped('the supply and the meter', 'GPIB bus');
    exit 0;
}
Brenholt::set_gpib_timeout(1000);
my $role = gpib_roles(@$listeners);
my ($supply, $meter) = @$role{qw(supply meter)};

for my $instrument ([supply => $supply, 'VOLT?'], [meter => $meter, 'CONF?']) {
    my ($name, $address, $query) = @$instrument;
    if (!defined $address) {
        printf "%s: none on the bus (no instrument answers %s)\n", $name, $query;
        next;
    }
    my $id = Brenholt::gpib_query($address, '*IDN?');
    chomp $id;
    die "no $name answers *IDN? at GPIB address $address\n" if $id eq '';
    printf "%-6s at %2d: %s\n", $name, $address, $id;
}
die "no instrument on the bus answers as a supply (VOLT?) or a meter (CONF?)\n"
    unless defined $supply || defined $meter;

if (defined $supply) {
    Brenholt::gpib_write($supply, '*RST');
    Brenholt::gpib_write($supply, "VOLT $volts");
    Brenholt::gpib_write($supply, 'OUTP ON');
    # A write to a LAN instrument returns once the message is sent, maybe
    # before the supply has acted on it: its reply to *OPC? says it has,
    # before the meter reads.
    Brenholt::gpib_query($supply, '*OPC?');
}

my $reading;
if (defined $meter) {
    Brenholt::gpib_write($meter, 'CONF:VOLT:DC');
    $reading = Brenholt::gpib_query($meter, 'READ?');
    chomp $reading;
    die "the meter gave no reading\n" if $reading eq '';
}

if (defined $supply) {
    my $error = Brenholt::gpib_query($supply, 'SYST:ERR?');
    chomp $error;
    Brenholt::gpib_write($supply, 'OUTP OFF');
    if (defined $reading) {
        printf "set %.3f V, measured %.3f V\n", $volts, $reading;
    } else {
        printf "set %.3f V: no meter to measure it\n", $volts;
    }
    print "supply error queue: $error\n";
} else {
    printf "no supply to set: the meter reads %.3f V\n", $reading;
}
