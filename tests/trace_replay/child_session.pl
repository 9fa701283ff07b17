#!/usr/bin/perl
# A bench script that another one runs: two calls, and what they return.
#
#   child_session.pl HOW
use strict;
use warnings;
use Brenholt_6bd5;

my ($how) = @ARGV;
$| = 1;
print join(q{ }, $how, Brenholt::gpib_query(22, '*IDN?'), Brenholt::jtag_reset()), "\n";
