#!/usr/bin/perl
# The example scripts on benches unlike the one each was written on: every
# script of examples/ on a bench of one family each, at other addresses and
# with another chain (tests/examples/benches: instruction registers of 7, 2,
# 8 and 3 bits, pins numbered otherwise, ports elsewhere) and on a bench
# with no family at all, printing what it learnt from the bench and one line
# for each family it skips; and each example bench's own script on its
# bench with one family cut out, printing its usual lines but that family's,
# and in their place the one line that skips them.
use strict;
use warnings;
use File::Temp ();
use Test::More;

alarm 240;    # a bound on the whole test, whatever hangs
$SIG{ALRM} = sub { die "timed out\n" };

my $source = $ENV{SOURCE_DIR} // die "SOURCE_DIR is not set\n";
my $tool = $ENV{BENCHRIG_BENCH_TOOL} // die "BENCHRIG_BENCH_TOOL is not set\n";
my @perl = ($^X, "-I$ENV{BLIB_ARCH}", "-I$ENV{BLIB_LIB}");
my $fixtures = "$source/tests/examples/benches";
my $dir = File::Temp->newdir;

# Runs `script` on `bench`: [stdout, stderr, exit status].
sub run_on {
    my ($script, $bench) = @_;
    local $ENV{BENCHRIG_BENCH} = $bench;
    return capture(@perl, $script);
}

# Runs a command, its stdin empty: [stdout, stderr, exit status].
sub capture {
    my @command = @_;
    my ($out, $err) = ("$dir/stdout", "$dir/stderr");
    my $pid = fork // die "fork: $!\n";
    if ($pid == 0) {
        open STDIN, '<', '/dev/null' or exit 126;
        open STDOUT, '>', $out or exit 126;
        open STDERR, '>', $err or exit 126;
        exec @command or exit 127;
    }
    waitpid $pid, 0;
    my $status = $? >> 8;
    return [slurp($out), slurp($err), $status];
}

sub slurp {
    my ($file) = @_;
    open my $in, '<', $file or die "cannot read $file: $!\n";
    local $/;
    return scalar <$in>;
}

sub spew {
    my ($file, $text) = @_;
    open my $out, '>', $file or die "cannot write $file: $!\n";
    print {$out} $text;
    close $out or die "cannot write $file: $!\n";
}

sub skip_line {
    my ($what, $family) = @_;
    return "$what: skipped, the bench has no $family (BENCHRIG_E_NO_FAMILY)\n";
}

my $none = "$dir/none.yaml";
spew($none, "version: 1\n");
my %bench = (
    gpib => "$fixtures/gpib_only.yaml",
    chain => "$fixtures/odd_chain.yaml",
    ports => "$fixtures/ports_elsewhere.yaml",
    none => $none,
);
my %skips = (
    gpib_bench => skip_line('the supply and the meter', 'GPIB bus'),
    jtag_chain => skip_line('the JTAG chain', 'JTAG chain'),
    scan_pins => skip_line('the interconnect test', 'JTAG chain'),
    parallel_port => skip_line('the parallel ports', 'parallel port'),
);
my %survey_skips = (
    gpib => skip_line('GPIB', 'GPIB bus'),
    chain => skip_line('JTAG', 'JTAG chain'),
    ports => skip_line('parallel ports', 'parallel port'),
);

# What each script prints on the bench that has its family.
my %found = (
    gpib_bench => [gpib => <<'OUT'],
supply at  3: Acme,PSU-2,0003,1.0
meter  at 17: Acme,DMM-7,0017,2.1
set 3.300 V, measured 3.300 V
supply error queue: 0,"No error"
OUT
    jtag_chain => [chain => <<'OUT'],
TCK 1000000 Hz
device 0: IDCODE 0x1000A0C3 (version 1, part 0x000A, manufacturer 0x061)
device 1: no IDCODE (BYPASS after reset)
device 2: IDCODE 0x2B00C0C5 (version 2, part 0xB00C, manufacturer 0x062)
device 3: IDCODE 0x3C00E0C7 (version 3, part 0xC00E, manufacturer 0x063)
IR capture (20 bits): 00000010100000001001
DR scan in BYPASS: 0000000000010000, a delay of 4 bits
OUT
    scan_pins => [chain => <<'OUT'],
pin 150 -> pin 99: drove 0 read 0, drove 1 read 1  ok
pin 3002 -> pin 2001: drove 0 read 0, drove 1 read 1  ok
unwired pin 40 reads 0 (pulled down)
pin 3003: set gives -9, get gives -1
all 2 nets pass
OUT
    # The register held 100000000011 at power-on; finding it shifted it.
    parallel_port => [ports => <<'OUT'],
port 0x3BC data 0x00 -> status 0xD8  D3:ok D5:ok
port 0x3BC data 0x08 -> status 0xF8  D3:ok D5:ok
port 0x3BC data 0x20 -> status 0x58  D3:ok D5:ok
port 0x3BC data 0x28 -> status 0x78  D3:ok D5:ok
LPT1 scan in 101100111011, out 010111001101 (12 bits)
LPT1 scan in 000000000000, out 101100111011 (12 bits)
read at 0x300 (no port there): -4
OUT
);
my %survey = (
    gpib => "GPIB  3: Acme,PSU-2,0003,1.0\nGPIB  9: Acme,LOAD-1,0009,1.0\nGPIB 17: Acme,DMM-7,0017,2.1\n",
    chain => "JTAG device 0 (from TDI): IDCODE 0x1000A0C3\nJTAG device 1 (from TDI): no IDCODE\n"
        . "JTAG device 2 (from TDI): IDCODE 0x2B00C0C5\nJTAG device 3 (from TDI): IDCODE 0x3C00E0C7\n",
    ports => "parallel port 0x378: status 0x78\nparallel port 0x3BC: status 0xD8\n"
        . "parallel port 0xD010: status 0x78\n",
);

for my $name (sort keys %bench) {
    for my $script (sort keys %skips) {
        my ($out, $err, $status) = @{ run_on("$source/examples/$script.pl", $bench{$name}) };
        my ($family, $expected) = @{ $found{$script} };
        $expected = $skips{$script} if $family ne $name;
        is($status, 0, "$script.pl on the $name bench exits with 0") or diag $err;
        is($out, $expected, "$script.pl on the $name bench");
        is($err, '', "$script.pl on the $name bench says nothing on stderr");
    }
    my ($out, $err, $status) = @{ run_on("$source/examples/bench_survey.pl", $bench{$name}) };
    if ($name eq 'none') {
        isnt($status, 0, 'the survey of a bench without a family fails');
        is($err, "the bench answers nothing\n", 'and says the bench answers nothing');
        next;
    }
    is($status, 0, "the survey of the $name bench exits with 0") or diag $err;
    is($out, join('', map { $_ eq $name ? $survey{$_} : $survey_skips{$_} } qw(gpib chain ports)),
        "the survey of the $name bench lists it and skips the other families");
}

# The bench file without the sections of one family, and of what names that
# family's parts elsewhere: an instrument's connections, the board's wires to
# a port, a port's JTAG cable.
my %cut = (
    instruments => [qr/^instruments:/m, qr/^connections:/m],
    jtag => [qr/^jtag:/m, qr/^    jtag_cable:/m],
    parallel_ports => [qr/^parallel_ports:/m, qr/^    port_wires:/m],
);
sub without {
    my ($text, $family) = @_;
    my @lines = split /^/, $text;
    for my $start (@{ $cut{$family} }) {
        my ($at) = grep { $lines[$_] =~ $start } 0 .. $#lines;
        next unless defined $at;
        my ($indent) = $lines[$at] =~ /^( *)/;
        # The block runs to the next line indented no deeper than its key.
        my $end = $at + 1;
        ++$end while $end < @lines && $lines[$end] =~ /^(?:\s*$|$indent )/;
        splice @lines, $at, $end - $at;
    }
    return join '', @lines;
}

# Each example bench's script on its bench without one family: its usual
# output, with the lines that `drop` matches replaced by the skip line
# where the first of them stood; a family the script does not use changes
# nothing.
my @cuts = (
    [board_bring_up => instruments => qr/^board powered/,
        skip_line('powering the board', 'GPIB bus')],
    [board_bring_up => jtag => qr/^(?!board powered)/,
        skip_line('the chain, its pins and the port wires', 'JTAG chain')],
    [board_bring_up => parallel_ports => qr/^(port 0x378|CPU_RST_N)/,
        skip_line('the boot strap and the reset line on the port', 'parallel port')],
    [bsdl_board => jtag => qr/./, skip_line('the board of BSDL-described devices', 'JTAG chain')],
    [meter_readings => instruments => qr/./, skip_line('the readings', 'GPIB bus')],
    [meter_readings => jtag => undef],
    [meter_readings => parallel_ports => undef],
    [parallel_jtag_cable => jtag => qr/./, skip_line('the chain through the cable', 'JTAG chain')],
    [parallel_jtag_cable => parallel_ports => qr/./,
        skip_line('the chain through the cable', 'parallel port')],
    [power_characterisation => instruments => qr/./,
        skip_line('the power characterisation', 'GPIB bus')],
    [power_characterisation => jtag => undef],
    [power_characterisation => parallel_ports => undef],
);
my %full;
for my $cut (@cuts) {
    my ($name, $family, $drop, $skip) = @$cut;
    my $file = "$source/examples/benches/$name.yaml";
    my $script = "$source/examples/benches/$name.pl";
    $full{$name} //= run_on($script, $file);
    my ($usual, $usual_err, $usual_status) = @{ $full{$name} };
    is($usual_status, 0, "$name.pl runs on its own bench") or diag $usual_err;

    # A BSDL file the bench names beside itself is named by its full path.
    my $cut_file = "$dir/$name-without-$family.yaml";
    (my $text = without(slurp($file), $family)) =~ s{^(\s*bsdl:\s*)(?!/)}{$1$source/examples/benches/}mg;
    spew($cut_file, $text);
    my ($described, $tool_err, $tool_status) = @{ capture($tool, $cut_file) };
    is($tool_status, 0, "$name without $family is a bench the library loads") or diag $tool_err;

    my ($got, $err, $status) = @{ run_on($script, $cut_file) };
    my $expected = '';
    if (!defined $drop) {
        $expected = $usual;
    } else {
        my $skipped = 0;
        for my $line (split /^/, $usual) {
            if ($line !~ $drop) {
                $expected .= $line;
            } elsif (!$skipped++) {
                $expected .= $skip;
            }
        }
    }
    is($status, 0, "$name.pl on its bench without $family exits with 0") or diag $err;
    is($got, $expected, "$name.pl on its bench without $family skips what needs it");
}

done_testing;
