#!/usr/bin/perl
# A bench script that runs other bench scripts while it works: one through
# system, one through a pipe open, and a child of its own forked by a pipe
# open, each of which calls the library too. It prints what every call
# returns, the children's lines among its own.
#
#   parent_session.pl BLIB_DIR
use strict;
use warnings;
use File::Basename qw(dirname);
use POSIX ();
use Brenholt_6bd5;

my ($blib) = @ARGV;
$| = 1;
my @child = ($^X, "-I$blib/arch", "-I$blib/lib", dirname(__FILE__) . '/child_session.pl');

sub show { print join(q{ }, @_), "\n" }

show 'parent idn', Brenholt::gpib_query(5, '*IDN?');
system(@child, 'system') == 0 or die "the system child failed: $?\n";
open(my $piped, '-|', @child, 'piped') or die "cannot run the piped child: $!\n";
print while <$piped>;
close $piped or die "the piped child failed: $?\n";
my $pid = open(my $forked, '-|') // die "cannot fork: $!\n";
if ($pid == 0) {
    show 'forked', Brenholt::gpib_query(22, '*IDN?'), Brenholt::jtag_reset();
    POSIX::_exit(0);
}
print while <$forked>;
close $forked or die "the forked child failed: $?\n";
show 'parent status', Brenholt::read_parallel_port(0x379);
show 'parent clock', Brenholt::jtag_set_clock(1000000);
