#!/usr/bin/perl
# vendor_bsdl_files.pl DATA-DIR: makers' BSDL files as they publish them
# (the folder's SOURCES.md says where each came from), each put on a
# simulated chain of its own by a bench file's `bsdl` key and measured
# through the Brenholt module's subs as a script on a real chain would:
# after jtag_reset a DR scan reads the IDCODE (one bypass bit without one);
# an IR scan reads the instruction capture and, by where a pattern comes
# out, the IR length; under SAMPLE the same for the boundary register; then
# VTXScanSetPin and VTXScanGetPin through a pair of pins the bench file
# wires together, and any further pin the table names.
#
# The expected values are read from the files by hand, not from the
# library: each comes with the file's line that gives it. X bits of an
# IDCODE_REGISTER or INSTRUCTION_CAPTURE read as 0, as the library takes
# them when the bench file gives no `idcode`.
#
# Each bench runs in a perl process of its own (the library reads
# BENCHRIG_BENCH once per process), bounded in time. Exits 77 (skipped),
# saying why, when DATA-DIR is not there.
use strict;
use warnings;
use File::Temp qw(tempdir);
use POSIX qw(WNOHANG);

# The longest scan the library takes; each register measured is shorter by
# far, so that a long run of the pattern comes out after it.
my $scan_bits = 1007;

if (@ARGV == 1 && $ARGV[0] eq '--measure') {
    measure();
    exit 0;
}

my ($data) = @ARGV;
die "usage: $0 DATA-DIR\n" unless defined $data;
unless (-d $data) {
    print "skipped: no folder $data of makers' BSDL files (set BENCHRIG_BSDL_DATA_DIR)\n";
    exit 77;
}

# Pins are named as a bench file's wires name them (BSDL port names) and
# numbered as the scan-pin subs address them: a number as it is, a grid
# ball row * 1000 + column (D3 is 4003).
my @devices = (
    {
        file => 'sctm002.bsm',
        # Four packages, no default (the generic's is "UNDEFINED", line 65):
        # the bench file chooses FK, line 97.
        package => 'FK',
        ir_length => 8,               # INSTRUCTION_LENGTH, line 107
        capture => '10000001',        # INSTRUCTION_CAPTURE, line 123
        idcode => undef,              # no IDCODE_REGISTER: reset selects BYPASS
        sample => '00000010',         # SAMPLE's first opcode, line 111
        boundary => 18,               # BOUNDARY_LENGTH, line 133
        # Y1(1), FK pin 10, an output3 cell (7) switched by cell 17, which is
        # merged with OE_NEG1's input (pin 9); A1(1), FK pin 6, an input.
        # Y2(1), pin 16 (cell 3, switched by cell 16, merged with OE_NEG2),
        # drives OE_NEG1, so the merged cell 17 is seen capturing its pin
        # while its latch keeps Y1's drivers on.
        wires => ['Y1(1)' => 'A1(1)', 'Y2(1)' => 'OE_NEG1'],
        steps => [[set => 10, 1], [get => 6, 1], [set => 16, 0], [get => 9, 0],
                  [set => 16, 1], [get => 9, 1], [get => 6, 1],
                  [set => 10, 0], [get => 6, 0], [get => 9, 1]],
    },
    {
        file => '10CL025U256.bsd',
        package => undef,             # the generic's default FBGA256, line 39
        ir_length => 10,              # line 168
        capture => '0101010101',      # line 182
        # IDCODE_REGISTER, lines 189-193: 0000 0010000011110011 00001101110 1
        idcode => 0x020F30DD,
        sample => '0000000101',       # line 172
        boundary => 732,              # line 205
        # IOD3 (ball D3: input cell 3, output3 cell 5) wired to IOC3 (C3).
        wires => ['IOD3' => 'IOC3'],
        steps => [[set => 4003, 1], [get => 3003, 1], [set => 4003, 0], [get => 3003, 0]],
    },
    {
        file => 'PG2L100H_FBG676.bsm',
        package => undef,             # FBG676, line 49
        ir_length => 10,              # line 1184
        capture => '0000000001',      # "0XXXXXXX01", line 1248
        # IDCODE_REGISTER, lines 1252-1255: 0000 0000011000000010 100010011001
        idcode => 0x00602899,
        sample => '1010000000',       # SAMPLE, line 1194 (PRELOAD's too, line 1193)
        boundary => 645,              # line 1278
        # L3_PAD0 (H17) and L3_PAD1 (H14), BC_7 bidir cells; the 1149.6
        # transmitter HSSTTX0P_QR3 (D10, an AC_1 output2 cell) wired to the
        # receiver HSSTRX0P_QR3 (D12, observe_only).
        wires => ['L3_PAD0' => 'L3_PAD1', 'HSSTTX0P_QR3' => 'HSSTRX0P_QR3'],
        steps => [[set => 8017, 0], [get => 8014, 0], [set => 8017, 1], [get => 8014, 1],
                  [set => 4010, 1], [get => 4012, 1], [set => 4010, 0], [get => 4012, 0]],
    },
    {
        file => 'STM32F469_F479_UFBGA169.bsd',
        package => undef,             # UFBGA169_PACKAGE, line 24
        ir_length => 5,               # line 359
        capture => '00001',           # "XXX01", line 374
        # IDCODE_REGISTER, lines 379-383: XXXX 0110010000110100 00000100000 1
        idcode => 0x06434041,
        sample => '00010',            # SAMPLE, line 366 (PRELOAD's too, line 367)
        boundary => 490,              # line 395
        # PE2 (B2: output3 cell 488, input cell 487) wired to PE3 (C1).
        wires => ['PE2' => 'PE3'],
        steps => [[set => 2002, 0], [get => 3001, 0], [set => 2002, 1], [get => 3001, 1]],
    },
    {
        file => 'STM32U575_U585_LQFP64.bsd',
        package => undef,             # LQFP64_PACKAGE, line 24
        ir_length => 5,               # line 179
        capture => '00001',           # "XXX01", line 194
        # IDCODE_REGISTER, lines 199-203: XXXX 0110010010000010 00000100000 1
        idcode => 0x06482041,
        sample => '00010',            # line 186
        boundary => 393,              # line 215
        # PC13 (pin 2: output3 cell 376, input 375) wired to PC14 (pin 3).
        wires => ['PC13' => 'PC14'],
        steps => [[set => 2, 1], [get => 3, 1], [set => 2, 0], [get => 3, 0]],
    },
    {
        file => 'lpc1857fet256_revA_20180227-v1.bsd',
        package => undef,             # LBGA256, line 26
        ir_length => 5,               # line 600
        capture => '00001',           # line 611
        # IDCODE_REGISTER, lines 619-623: 0111 0010100001001110 00000010101 1
        idcode => 0x7284E02B,
        sample => '00001',            # line 605
        boundary => 545,              # line 642
        # P4_0 (D5: output3 cell 543, observe_only 544) wired to P4_1 (A1).
        wires => ['P4_0' => 'P4_1'],
        steps => [[set => 4005, 1], [get => 1001, 1], [set => 4005, 0], [get => 1001, 0]],
    },
);

my $dir = tempdir('vendor-bsdl-XXXXXX', TMPDIR => 1, CLEANUP => 1);
my @inc = map { "-I$_" } grep { !ref } @INC;
my $failed = 0;
my $seconds = 60;

for my $device (@devices) {
    my $file = "$data/$device->{file}";
    my $name = $device->{file};
    unless (-f $file) {
        print "not ok - $name: no such file in $data\n";
        $failed++;
        next;
    }
    my $bench = write_bench($device, $file);
    my $plan = join ' ', map { @$_ } @{ $device->{steps} };
    local $ENV{BENCHRIG_BENCH} = $bench;
    local $ENV{VENDOR_BSDL_PLAN} = join ';', $device->{ir_length}, $device->{sample}, $plan;
    my %got = run_measure();
    my @wrong;
    my $want_idcode = defined $device->{idcode} ? sprintf('%032b', $device->{idcode}) : '0';
    push @wrong, compare('IDCODE', $got{idcode}, $want_idcode);
    push @wrong, compare('IR length', $got{ir_length}, $device->{ir_length});
    push @wrong, compare('IR capture', $got{capture}, $device->{capture});
    push @wrong, compare('boundary length', $got{boundary}, $device->{boundary});
    my @want_pins = map { $_->[0] eq 'set' ? 0 : $_->[2] } @{ $device->{steps} };
    push @wrong, compare('pin calls', $got{pins}, join(' ', @want_pins));
    if (@wrong) {
        print "not ok - $name\n", map { "#   $_\n" } @wrong;
        print "#   the run said: $_\n" for grep { defined } $got{error};
        $failed++;
    } else {
        print "ok - $name: IDCODE, IR length $device->{ir_length}, capture, "
            . "$device->{boundary} boundary cells, pins\n";
    }
}
my $passed = @devices - $failed;
print "$passed passed, $failed failed\n";
exit($failed ? 1 : 0);

sub compare {
    my ($what, $got, $want) = @_;
    return () if defined $got && $got eq $want;
    return "$what: got " . ($got // 'nothing') . ", expected $want";
}

# A bench of the one device, its wires, and its package when the table
# names one; paths in YAML single quotes.
sub write_bench {
    my ($device, $file) = @_;
    (my $stem = $device->{file}) =~ s/\W/_/g;
    my $bench = "$dir/$stem.yaml";
    my $yaml = "version: 1\njtag:\n  chain:\n    - name: U\n      bsdl: '$file'\n";
    $yaml .= "      package: $device->{package}\n" if defined $device->{package};
    $yaml .= "  board:\n    pin_device: U\n    wires:\n";
    my @wires = @{ $device->{wires} };
    while (my ($from, $to) = splice @wires, 0, 2) {
        $yaml .= "      - {from: 'U.$from', to: 'U.$to'}\n";
    }
    open my $fh, '>', $bench or die "$bench: $!\n";
    print $fh $yaml;
    close $fh or die "$bench: $!\n";
    return $bench;
}

# Runs this script with --measure in a child perl and reads its key=value
# lines; a child still running after $seconds is killed.
sub run_measure {
    my $pid = open(my $out, '-|') // die "fork: $!\n";
    if ($pid == 0) {
        open STDERR, '>&', \*STDOUT or die;
        exec $^X, @inc, $0, '--measure' or die "cannot run $^X: $!\n";
    }
    my %got;
    my $text = '';
    eval {
        local $SIG{ALRM} = sub { die "timeout\n" };
        alarm $seconds;
        local $/;
        $text = <$out> // '';
        alarm 0;
        1;
    } or do {
        kill 'KILL', $pid;
        $got{error} = "no answer in $seconds s";
    };
    close $out;
    for my $line (split /\n/, $text) {
        if ($line =~ /^(\w+)=(.*)$/) {
            $got{$1} = $2;
        } else {
            $got{error} = defined $got{error} ? "$got{error} / $line" : $line;
        }
    }
    return %got;
}

# Where `pattern` comes out of a register shifted `$scan_bits` bits: the
# scan-out is the pattern moved on by the register's length, the register's
# captured bits behind it.
sub register_length {
    my ($scan) = @_;
    my $pattern = join '', map { ($_ * 7 + ($_ >> 3)) % 5 < 2 ? '1' : '0' } 1 .. $scan_bits;
    my $out = $scan->($pattern);
    for my $length (1 .. $scan_bits - 64) {
        return $length
            if substr($out, 0, $scan_bits - $length) eq substr($pattern, $length);
    }
    return "none (scan-out $out)";
}

# The child: the measures, through the module's subs, of the bench
# BENCHRIG_BENCH names.
sub measure {
    require Brenholt_6bd5;
    my ($ir_length, $sample, $plan) = split /;/, $ENV{VENDOR_BSDL_PLAN};
    Brenholt::jtag_reset() == 0 or die "jtag_reset failed\n";
    # The IDCODE, or the one bypass bit, comes out first (on the right): an
    # IDCODE ends in 1, the bypass register captures 0.
    my $dr = Brenholt::jtag_scan_dr(33, '0' x 33);
    print "idcode=", (substr($dr, -1) eq '1' ? substr($dr, 1) : substr($dr, -1)), "\n";
    print "capture=", Brenholt::jtag_scan_ir($ir_length, '1' x $ir_length), "\n";
    print "ir_length=", register_length(sub { Brenholt::jtag_scan_ir($scan_bits, $_[0]) }), "\n";
    Brenholt::jtag_reset();
    Brenholt::jtag_scan_ir($ir_length, $sample);
    print "boundary=", register_length(sub { Brenholt::jtag_scan_dr($scan_bits, $_[0]) }), "\n";
    Brenholt::jtag_reset();
    my @pins;
    my @steps = split ' ', $plan;
    while (my ($call, $pin, $level) = splice @steps, 0, 3) {
        push @pins, $call eq 'set' ? Brenholt::VTXScanSetPin($pin, $level)
                                   : Brenholt::VTXScanGetPin($pin);
    }
    print "pins=@pins\n";
}
