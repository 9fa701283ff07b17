#!/usr/bin/perl
# One of two scripts sharing an instrument: ROUNDS times, sets the meter's
# event status enable register to a value only this script uses (BASE 0
# or 1: the even values or the odd ones) and reads it back as a separate
# call, so that another script's setting between the two shows.
#   shared_instrument.pl ADDRESS ROUNDS BASE
# prints "FIRST LAST ROUNDS WRONG": when its first reply came and when it
# ended (epoch seconds), the rounds made and how many read back another
# value.
use strict;
use warnings;
use Brenholt_6bd5;
use Time::HiRes qw(time);

my ($address, $rounds, $base) = @ARGV;
die "usage: $0 ADDRESS ROUNDS BASE\n" unless defined $base;
Brenholt::set_gpib_timeout(2000);
my ($first, $wrong) = (undef, 0);
for my $round (1 .. $rounds) {
    my $value = ($base + 2 * $round) % 256;
    Brenholt::gpib_write($address, "*ESE $value");
    my $read = Brenholt::gpib_query($address, '*ESE?');
    $first //= time;
    chomp $read;
    $wrong++ if $read ne $value;
}
printf "%.6f %.6f %d %d\n", $first // 0, time, $rounds, $wrong;
