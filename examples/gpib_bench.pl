#!/usr/bin/perl
# Identifies the bench's power supply and multimeter, sets a voltage on the
# supply and measures it with the meter wired to the supply's output.
use strict;
use warnings;
use Brenholt_6bd5;

my $supply = 5;     # GPIB primary addresses of the bench's instruments
my $meter  = 22;
my $volts  = shift // 3.3;

Brenholt::set_gpib_timeout(1000);

for my $instrument ([supply => $supply], [meter => $meter]) {
    my ($role, $address) = @$instrument;
    my $id = Brenholt::gpib_query($address, '*IDN?');
    chomp $id;
    die "no $role answers at GPIB address $address\n" if $id eq '';
    printf "%-6s at %2d: %s\n", $role, $address, $id;
}

Brenholt::gpib_write($supply, '*RST');
Brenholt::gpib_write($supply, "VOLT $volts");
Brenholt::gpib_write($supply, 'OUTP ON');
# A write to a LAN instrument returns once the message is sent, maybe before
# the supply has acted on it: its reply to *OPC? says it has, before the
# meter reads.
Brenholt::gpib_query($supply, '*OPC?');

Brenholt::gpib_write($meter, 'CONF:VOLT:DC');
my $reading = Brenholt::gpib_query($meter, 'READ?');
chomp $reading;
die "the meter gave no reading\n" if $reading eq '';

my $error = Brenholt::gpib_query($supply, 'SYST:ERR?');
chomp $error;

Brenholt::gpib_write($supply, 'OUTP OFF');

printf "set %.3f V, measured %.3f V\n", $volts, $reading;
print "supply error queue: $error\n";
