#!/usr/bin/perl
# One recorded example bench replays its recorded session identically:
# benchrig-bench --check exits 0 and every query was answered as recorded.
# The sessions are data kept outside the project; without them the test is
# skipped (77) and says why.
#
#   recorded_session.pl TOOL BENCH SESSION
use strict;
use warnings;

my ($tool, $bench, $session) = @ARGV;
die "usage: $0 TOOL BENCH SESSION\n" unless defined $session;
unless (-r $session) {
    print "skipped: the recorded session $session is not there (BENCHRIG_RECORDED_SESSIONS)\n";
    exit 77;
}
my $out = qx("$tool" --check "$bench" --against "$session" 2>&1);
my $status = $? >> 8;
print $out;
die "benchrig-bench --check exited with $status\n" if $status != 0;
my ($queries, $answered) = $out =~ /: (\d+) quer(?:y|ies), (\d+) answered as recorded/
    or die "no summary in what benchrig-bench printed\n";
die "only $answered of $queries queries answered as recorded\n" if $answered != $queries;
die "a session of no queries checks nothing\n" if $queries == 0;
