#!/usr/bin/perl
# A query whose reply comes after its read has given up, then another query
# of the same instrument: the second gets its own reply, on the simulation
# and through each of the real back ends alike. Run on
# examples/benches/power_characterisation.yaml, whose meter (GPIB 22)
# answers 150 ms after each query.
use strict;
use warnings;
use Brenholt_6bd5;

Brenholt::set_gpib_timeout(50);
my $late = Brenholt::gpib_query(22, 'SYST:ERR?');
print 'SYST:ERR? within 50 ms: ', ($late eq '' ? 'no reply' : $late), "\n";
Brenholt::set_gpib_timeout(1000);
print '*IDN?: ', Brenholt::gpib_query(22, '*IDN?'), "\n";
