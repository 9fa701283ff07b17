#!/usr/bin/perl
# Queries through the library, each at a GPIB timeout of its own, timed:
#   timed_queries.pl TIMEOUT_MS:ADDRESS:COMMAND...
# prints a line for each: "ADDRESS TIMEOUT_MS ELAPSED_MS REPLY" (REPLY "-"
# when none came).
use strict;
use warnings;
use Brenholt_6bd5;
use Time::HiRes qw(time);

for my $step (@ARGV) {
    my ($timeout, $address, $command) = $step =~ /^(\d+):(\d+):(.*)$/s
        or die "not TIMEOUT_MS:ADDRESS:COMMAND: $step\n";
    Brenholt::set_gpib_timeout($timeout);
    my $start = time;
    my $reply = Brenholt::gpib_query($address, $command);
    my $elapsed = (time - $start) * 1000;
    chomp $reply;
    printf "%d %d %.1f %s\n", $address, $timeout, $elapsed, $reply eq '' ? '-' : $reply;
}
