#!/usr/bin/perl
# Runs on examples/benches/meter_readings.yaml (BENCHRIG_BENCH): sets the
# supply with suffixed values, reads it with the DMM several readings at a
# time, checks they spread by the noise the file states, configures the DMM
# with a range and resolution and reads CONF? back, overloads a range and
# sees it in the QUEStionable status register and *STB?, and checks that a
# second run of the same readings, in a process of its own, reads the very
# same numbers.
use strict;
use warnings;
use FindBin;
use lib "$FindBin::Bin/../lib";
use Brenholt_6bd5;
use BenchProbe 'Brenholt_6bd5';

# The supply answers VOLT?, the DMM CONF?.
my $listeners = gpib_listeners();
if (!$listeners) {
    skipped('the readings', 'GPIB bus');
    exit 0;
}
Brenholt::set_gpib_timeout(1000);
my %address = %{ gpib_roles(@$listeners) };
$address{dmm} = delete $address{meter};
for my $who (qw(supply dmm)) {
    die "no $who on the GPIB bus\n" unless defined $address{$who};
}

sub ask {
    my ($who, $command) = @_;
    my $reply = Brenholt::gpib_query($address{$who}, $command);
    die "$who gave no reply to $command\n" if $reply eq '';
    return $reply;
}

sub command {
    my ($who, $command) = @_;
    Brenholt::gpib_write($address{$who}, $command);
    my $error = ask($who, 'SYST:ERR?');
    die "$who refused $command: $error\n" if $error ne '0,"No error"';
}

sub expect {
    my ($who, $command, $want) = @_;
    my $reply = ask($who, $command);
    die "$who answers $command with '$reply', not '$want'\n" if $reply ne $want;
}

# Ten readings of the supply at 2.5 V, taken the same way from power-on.
sub ten_readings {
    command(supply => 'VOLT 2500 mV;CURR 100 MA;OUTP ON');
    command(dmm => 'CONF:VOLT:DC 10,1E-6;:SAMP:COUN 10');
    return ask(dmm => 'READ?');
}

# Run as `meter_readings.pl --readings`, the script prints those readings
# and stops: the second run below.
if (@ARGV && $ARGV[0] eq '--readings') {
    print ten_readings(), "\n";
    exit 0;
}

my $readings = ten_readings();
expect(supply => 'VOLT?;CURR?', '2.500000E+00;1.000000E-01');
print "supply: VOLT 2500 mV and CURR 100 MA read back as 2.5 V and 0.1 A\n";

my @values = split /,/, $readings;
die "READ? gave " . scalar(@values) . " readings, not 10\n" if @values != 10;
my $mean = 0;
$mean += $_ / @values for @values;
my $spread = 0;
$spread += ($_ - $mean)**2 / (@values - 1) for @values;
$spread = sqrt $spread;
# Ripple of 0.01 % of 2.5 V (250 uV) and the meter's 20 uV together.
my $sigma = sqrt(250e-6**2 + 20e-6**2);
die "the readings average $mean V, not about 2.5 V\n" if abs($mean - 2.5) > 4 * $sigma;
die "the readings spread by $spread V, not by about $sigma V\n"
    if $spread < $sigma / 3 || $spread > 3 * $sigma;
my %distinct = map { $_ => 1 } @values;
die "ten noisy readings are not ten numbers\n" if keys %distinct < 10;
printf "dmm: SAMP:COUN 10, READ?: mean %.6f V, spread %.1f uV\n", $mean, $spread * 1e6;

expect(dmm => 'CONF?', '"VOLT 1.000000E+01,1.000000E-06"');
command(dmm => 'CONF:VOLT:DC 0.5,MIN');
expect(dmm => 'CONF?', '"VOLT 1.000000E+00,1.000000E-07"');
print "dmm: CONF:VOLT:DC 0.5,MIN selects the 1 V range at its finest resolution\n";

# 2.5 V on the 1 V range is an overload: 9.9E37, the questionable VOLTage
# bit (1) as its condition and event, and with it enabled, bit 3 of *STB?.
command(dmm => 'SAMP:COUN 1;:STAT:QUES:ENAB 1');
expect(dmm => 'READ?', '9.900000E+37');
expect(dmm => 'STAT:QUES:COND?', '1');
expect(dmm => '*STB?', '8');
expect(dmm => 'STAT:QUES?', '1');
expect(dmm => '*STB?', '0');
my $autoranged = ask(dmm => 'MEAS:VOLT:DC? AUTO');
die "an autoranged reading of 2.5 V gave $autoranged\n" if abs($autoranged - 2.5) > 0.01;
expect(dmm => 'STAT:QUES:COND?', '0');
expect(dmm => 'VOLT:RANG?', '1.000000E+01');
print "dmm: overload on 1 V read 9.9E37 and set STAT:QUES bit 0; autoranged it is $autoranged on 10 V\n";

# The same readings from a process of its own, as a script run again.
my @perl = ($^X, map({ "-I$_" } grep { !ref } @INC), $0, '--readings');
open my $again, '-|', @perl or die "cannot run a second time: $!\n";
my $second = <$again>;
close $again or die "the second run failed\n";
chomp $second;
die "a second run read $second, not $readings\n" if $second ne $readings;
print "a second run reads the same ten readings\n";

command(supply => 'OUTP OFF');
