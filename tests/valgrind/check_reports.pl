#!/usr/bin/perl
# check_reports.pl <report dir> <our dir>...
#
# Reads the reports that memcheck wrote, one per process (a fork writes its
# own), each holding nothing but what memcheck found, and fails (exit
# status 1) on:
#   - any error that is not a leak: an invalid access, a use of
#     uninitialised memory, an overlapping copy, a bad free, a crash;
#   - a block definitely lost whose allocation stack has a frame of ours:
#     code in a shared object under an <our dir> (the modules, the
#     instrument library, the test double) or compiled from a source under
#     one (the checkout).
# Perl leaves blocks of its own definitely lost at exit; those, with no
# frame of ours anywhere in their stack, are counted and let pass. The
# decision is made on every frame of the stack rather than by
# suppressions: a suppression matches a stack from its top, so "only
# perl's frames" cannot be written as one, and one broad enough to hide
# perl's leaks would hide a leak of ours made through perl's allocator
# (savepv, newSV) as well.
use strict;
use warnings;

my ($report_dir, @our_dirs) = @ARGV;
die "usage: $0 <report dir> <our dir>...\n" unless defined $report_dir && @our_dirs;
s{/+\z}{} for @our_dirs;
my @reports = sort glob("$report_dir/*.log");
die "no reports in $report_dir\n" unless @reports;

my %count = (errors => 0, our_leaks => 0, perl_leaks => 0, notes => 0);
my @failures;

for my $report (@reports) {
    open my $in, '<', $report or die "cannot read $report: $!\n";
    my @lines = map { s/^==\d+==\s?//r } <$in>;
    close $in;
    chomp @lines;
    (my $process = $report) =~ s{.*/}{};

    # A record is the lines up to the next empty one.
    my @records;
    my $record = [];
    for my $line (@lines, '') {
        if ($line =~ /^\s*$/) { push @records, $record if @$record; $record = [] }
        else                  { push @$record, $line }
    }

    for my $record (@records) {
        my ($headline, @stack) = @$record;
        my $text = join("\n", map { "    $_" } @$record) . "\n";
        if ($headline =~ /^Warning: /) {
            $count{notes}++;
        }
        elsif ($headline =~ /are definitely lost in loss record/) {
            if (grep { ours($_) } @stack) {
                $count{our_leaks}++;
                push @failures, "$process: a leak of ours\n$text";
            }
            else {
                $count{perl_leaks}++;
            }
        }
        else {
            $count{errors}++;
            push @failures, "$process: an error\n$text";
        }
    }
}

printf "memcheck: %d processes, %d errors, %d blocks of ours definitely lost; "
    . "%d of perl's own definitely lost at exit, %d warnings of valgrind's own\n",
    scalar(@reports), @count{qw(errors our_leaks perl_leaks notes)};
print STDERR "$_\n" for @failures;
exit(@failures ? 1 : 0);

# Whether a stack frame, "at|by 0x...: function (in object)" or
# "... (source:line)", is code of ours.
sub ours {
    my ($frame) = @_;
    return 0 unless $frame =~ /^\s*(?:at|by) 0x[0-9A-Fa-f]+: .*\((?:in )?([^()]*?)(?::\d+)?\)\s*$/;
    my $where = $1;
    return scalar grep { index($where, "$_/") == 0 } @our_dirs;
}
