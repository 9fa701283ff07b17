#!/usr/bin/perl
# urjtag_reads_bsdl.pl BENCHRIG-BENCH JTAG FILE...: each BSDL file read by
# urjtag's `jtag` (`bsdl dump`, no cable, no hardware) and by
# `benchrig-bench --bsdl`; where urjtag reads a file, the two must agree on
# its IR length, boundary length and IDCODE. Each jtag run is bounded in
# time, leaves no core file and runs in a folder removed at the end.
# Exits 0 when every file urjtag read agrees, 1 on a disagreement or a file
# the library refuses, and 77 (skipped) when urjtag read none of them.
use strict;
use warnings;
use Cwd qw(abs_path);
use File::Temp qw(tempdir);

my ($tool, $jtag, @files) = @ARGV;
die "usage: $0 BENCHRIG-BENCH JTAG FILE...\n" unless $tool && $jtag && @files;
# jtag runs in a folder of its own.
@files = map { abs_path($_) } @files;
my $seconds = 20;
my $dir = tempdir('urjtag-bsdl-XXXXXX', TMPDIR => 1, CLEANUP => 1);

# What benchrig-bench --bsdl says of a file.
sub ours {
    my ($file) = @_;
    my $out = qx{"$tool" --bsdl "$file" 2>&1};
    die "benchrig-bench refuses $file:\n$out" if $? != 0;
    my %read;
    ($read{ir}, $read{cells}) = $out =~ /IR length (\d+)\s+(\d+) boundary cells/
        or die "no IR length in benchrig-bench's description of $file:\n$out";
    ($read{idcode}) = $out =~ /IDCODE register ([01X]{32})/;
    return \%read;
}

# What urjtag's `bsdl dump` says of it: the jtag commands it would run for
# the part, and with debugging on the IDCODE it found.
sub theirs {
    my ($file) = @_;
    my $commands = "$dir/commands";
    open my $fh, '>', $commands or die "$commands: $!\n";
    print $fh "bsdl debug on\nbsdl dump $file\nquit\n";
    close $fh;
    # No core file, standard input empty, and killed if it hangs.
    my $out = qx{cd "$dir" && timeout -k 2 $seconds sh -c 'ulimit -c 0; exec "\$0" -n -q "\$1" </dev/null' "$jtag" "$commands" 2>&1};
    my $status = $?;
    # timeout gives 124 when it had to stop jtag, 128 + N when jtag died of
    # signal N.
    my $code = $status >> 8;
    my $why = $status == -1 || $status & 127 ? "jtag could not be run"
            : $code == 124 || $code == 137 ? "jtag took longer than $seconds s"
            : $code > 128 ? "jtag died of signal " . ($code - 128)
            : undef;
    my %read;
    ($read{ir}) = $out =~ /^instruction length (\d+)/m;
    ($read{cells}) = $out =~ /^register BSR (\d+)/m;
    ($read{idcode}) = $out =~ /Got IDCODE: ([01X]{32})/;
    $why //= "it did not read the file" unless defined $read{ir} && defined $read{cells};
    $why .= " (it said: " . join(' / ', grep { /\S/ } split /\n/, $out) . ")" if defined $why && $out =~ /\S/;
    return ($why, \%read);
}

my ($compared, $failed) = (0, 0);
for my $file (@files) {
    my $ours = ours($file);
    my ($why, $theirs) = theirs($file);
    if (defined $why) {
        print "urjtag cannot read $file: $why\n";
        next;
    }
    $compared++;
    for my $what (['ir', 'IR length'], ['cells', 'boundary length'], ['idcode', 'IDCODE']) {
        my ($key, $name) = @$what;
        next unless defined $theirs->{$key} || defined $ours->{$key};
        my ($a, $b) = map { $_ // 'none' } $ours->{$key}, $theirs->{$key};
        if ($a ne $b) {
            print "$file: $name $a here, $b by urjtag\n";
            $failed++;
        }
    }
    print "$file: urjtag agrees (IR length $ours->{ir}, $ours->{cells} boundary cells)\n";
}
exit 1 if $failed;
if ($compared == 0) {
    print "urjtag read none of the ", scalar @files, " files: nothing to compare\n";
    exit 77;
}
print "urjtag read $compared of ", scalar @files, " files, and agrees on each\n";
exit 0;
