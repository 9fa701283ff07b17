#!/usr/bin/perl
# detect_round_trip.pl TOOL SOURCE-DIR: benchrig-bench --detect on simulated
# chains prints the chain as a bench file's jtag section after comment
# lines (how long it took, a line for each device), and what it prints,
# pasted into a bench file, loads and is detected as the same chain: the
# built-in chain (devices known by their IDCODEs alone), a chain of BYPASS
# devices alone, and the BSDL board with its BSDL folder as bsdl_path
# (devices from their files).
use strict;
use warnings;
use File::Temp qw(tempdir);

my ($tool, $source) = @ARGV;
die "usage: $0 TOOL SOURCE-DIR\n" unless defined $source;
my $dir = tempdir('benchrig-detect-XXXXXX', TMPDIR => 1, CLEANUP => 1);

sub write_file {
    my ($path, $text) = @_;
    open my $out, '>', $path or die "$path: $!\n";
    print $out $text;
    close $out or die "$path: $!\n";
}

sub read_file {
    my ($path) = @_;
    open my $in, '<', $path or die "$path: $!\n";
    local $/;
    return <$in>;
}

# What --detect prints for FILE, and its exit status.
sub detect {
    my ($file) = @_;
    my $out = `"$tool" --detect "$file" 2>&1`;
    return ($out, $? >> 8);
}

# The device lines, each its place, IDCODE, IR length and BSDL file.
sub device_lines { return grep { /^#   \d+  / } split /\n/, $_[0] }

my $examples = "$source/examples/benches";
my $board = read_file("$examples/bsdl_board.yaml");
$board =~ s{^jtag:\n}{jtag:\n  bsdl_path: $examples/bsdl\n}m or die "no jtag section\n";
$board =~ s{bsdl: bsdl/}{bsdl: $examples/bsdl/}g;
write_file("$dir/bsdl_board.yaml", $board);
write_file("$dir/bypass.yaml", <<'YAML');
version: 1
jtag:
  chain:
    - {name: A, ir_length: 2}
    - {name: B, ir_length: 7}
    - {name: C, ir_length: 3}
YAML

my @cases = (
    ["$source/bench_library/benches/default.yaml", [
        '#   0  0x14D3716B  IR 4  no BSDL file matched',
        '#   1  0x21024587  IR 5  no BSDL file matched',
        '#   2  no IDCODE    IR 3  no IDCODE to match a BSDL file by']],
    ["$dir/bypass.yaml", [
        '#   0  no IDCODE    IR 2  no IDCODE to match a BSDL file by',
        '#   1  no IDCODE    IR 7  no IDCODE to match a BSDL file by',
        '#   2  no IDCODE    IR 3  no IDCODE to match a BSDL file by']],
    ["$dir/bsdl_board.yaml", [
        "#   0  0x3691644B  IR 5  $examples/bsdl/br_iox16.bsd",
        "#   1  0x20085097  IR 3  $examples/bsdl/br_clk8.bsd"]],
);
my $failed = 0;
for my $case (@cases) {
    my ($file, $devices) = @$case;
    my ($out, $status) = detect($file);
    my @problems;
    push @problems, "exit status $status" if $status != 0;
    push @problems, 'no first line saying how long it took'
        unless $out =~ /\A# the chain through simulation, detected in \d+\.\d\d ms: ${\ scalar @$devices} devices?, /;
    my @lines = device_lines($out);
    push @problems, "device lines:\n" . join("\n", @lines) if "@lines" ne "@$devices";
    # Pasted into a bench file of its own, it loads and reads the same.
    my ($section) = $out =~ /^(jtag:\n.*)\z/ms;
    if (!defined $section) {
        push @problems, 'no jtag section';
    } else {
        # With the BSDL folder as bsdl_path, its devices match their files again.
        (my $pasted = $section) =~ s{^jtag:\n}{jtag:\n  bsdl_path: $examples/bsdl\n};
        write_file("$dir/pasted.yaml", "version: 1\n$pasted");
        my $loads = `"$tool" "$dir/pasted.yaml" 2>&1`;
        push @problems, "the pasted section does not load:\n$loads" if $? != 0;
        my ($again, $again_status) = detect("$dir/pasted.yaml");
        my @again = device_lines($again);
        push @problems, "detected again from the pasted section:\n$again"
            if $again_status != 0 || "@again" ne "@$devices";
    }
    if (@problems) {
        print "not ok: $file\n", map({ "  $_\n" } @problems), $out;
        $failed = 1;
    } else {
        print "ok: $file\n";
    }
}
exit $failed;
