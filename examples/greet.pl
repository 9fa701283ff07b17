#!/usr/bin/perl
# The greeting demo: one line through the C runtime's standard output.
use strict;
use warnings;
use greet_demo_pl_8d93;

greet(@ARGV ? "@ARGV" : 'hello from the bench');
