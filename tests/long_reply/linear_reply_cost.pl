#!/usr/bin/perl
# A long reply read in pieces costs the same per piece however long it is:
# reply_drain drains a reply of one length and of eight times that under
# callgrind, which counts the instructions of its reads alone, and the count
# per piece of the longer may be no more than 1.25 times that of the shorter.
# Instruction counts, not times, so that the machine's load does not matter.
#
#   linear_reply_cost.pl VALGRIND REPLY_DRAIN OUTPUT_DIR
use strict;
use warnings;

my ($valgrind, $drain, $dir) = @ARGV;
die "usage: $0 VALGRIND REPLY_DRAIN OUTPUT_DIR\n" unless defined $dir;
mkdir $dir;

# The instructions drain() executed and the pieces it read, for a query of
# `kibibytes`.
sub drained {
    my ($kibibytes) = @_;
    my $out = "$dir/callgrind.$kibibytes";
    my $printed = qx($valgrind --tool=callgrind --toggle-collect=drain --callgrind-out-file=$out -q $drain $kibibytes);
    die "reply_drain $kibibytes failed: $?\n" if $?;
    my ($pieces, $bytes) = $printed =~ /^(\d+) pieces, (\d+) bytes$/m
        or die "reply_drain printed: $printed\n";
    open my $fh, '<', $out or die "no callgrind output $out: $!\n";
    my ($instructions) = map { /^summary:\s+(\d+)/ ? $1 : () } <$fh>;
    die "no summary in $out\n" unless defined $instructions;
    return {pieces => $pieces, bytes => $bytes, per_piece => $instructions / $pieces};
}

my $short = drained(64);
my $long = drained(512);
my $ratio = $long->{per_piece} / $short->{per_piece};
printf "%8d bytes in %5d pieces: %8.0f instructions a piece\n", @{$short}{qw(bytes pieces per_piece)};
printf "%8d bytes in %5d pieces: %8.0f instructions a piece\n", @{$long}{qw(bytes pieces per_piece)};
printf "a piece of the longer reply costs %.3f times one of the shorter\n", $ratio;
die "reading a long reply costs more a piece the longer it is\n" if $ratio > 1.25;
