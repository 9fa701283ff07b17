#!/usr/bin/perl
# vendor_detect.pl DATA-DIR BENCHRIG-BENCH: a simulated chain of two makers'
# devices, each from its BSDL file as the maker publishes it, detected by
# benchrig-bench --detect with the folder of makers' files as bsdl_path:
# each device is matched to its own file by its IDCODE (the STM32's under
# the version bits its file leaves open, here 2), and the Cyclone 10's
# capture, 0101010101, whose many 01s split the instruction path several
# ways, is split by the files' IR lengths. Without bsdl_path the ways are
# reported instead. Exits 77 (skipped), saying why, when DATA-DIR is not
# there.
use strict;
use warnings;
use File::Temp qw(tempdir);

my ($data, $tool) = @ARGV;
die "usage: $0 DATA-DIR BENCHRIG-BENCH\n" unless defined $tool;
unless (-d $data) {
    print "skipped: no folder $data of makers' BSDL files (set BENCHRIG_BSDL_DATA_DIR)\n";
    exit 77;
}
my $dir = tempdir('benchrig-vendor-detect-XXXXXX', TMPDIR => 1, CLEANUP => 1);

# STM32F469's IDCODE_REGISTER is XXXX 0110010000110100 00000100000 1
# (lines 379 to 383); 10CL025's 0000 0010000011110011 00001101110 1
# (lines 189 to 193). INSTRUCTION_LENGTH 5 and 10.
my $stm32 = 0x26434041;
my $cyclone = 0x020F30DD;
sub bench {
    my ($with_path) = @_;
    my $file = "$dir/" . ($with_path ? 'with' : 'without') . '.yaml';
    open my $out, '>', $file or die "$file: $!\n";
    print $out "version: 1\njtag:\n";
    print $out "  bsdl_path: $data\n" if $with_path;
    printf $out "  chain:\n    - {name: U1, bsdl: %s/STM32F469_F479_UFBGA169.bsd, idcode: 0x%08X}\n",
        $data, $stm32;
    print $out "    - {name: U2, bsdl: $data/10CL025U256.bsd}\n";
    close $out or die "$file: $!\n";
    return $file;
}

my $failed = 0;
sub check {
    my ($what, $ok, $out) = @_;
    print $ok ? "ok: $what\n" : "not ok: $what\n$out";
    $failed = 1 unless $ok;
}

my $out = `"$tool" --detect "${\ bench(1)}" 2>&1`;
check('the chain of two makers\' devices is detected', $? == 0, $out);
check('the STM32 is matched to its file, its version as read',
      index($out, sprintf("#   0  0x%08X  IR 5  %s/STM32F469_F479_UFBGA169.bsd\n", $stm32, $data)) >= 0,
      $out);
check('the Cyclone 10 is matched to its file',
      index($out, sprintf("#   1  0x%08X  IR 10  %s/10CL025U256.bsd\n", $cyclone, $data)) >= 0, $out);
check('each device is its file\'s in the section',
      $out =~ m{- name: STM32F469_F479_UFBGA169\n      bsdl: "\Q$data\E/STM32F469_F479_UFBGA169.bsd"\n      idcode: 0x26434041\n    - name: CYCLONE_10_LP_10CL025U256\n      bsdl: "\Q$data\E/10CL025U256.bsd"\n},
      $out);
print((split /\n/, $out)[0], "\n");

$out = `"$tool" --detect "${\ bench(0)}" 2>&1`;
check('without the makers\' files the ways to split the path are reported',
      $? != 0 && $out =~ /capturing 000010101010101\) splits \d+ ways/, $out);
exit $failed;
