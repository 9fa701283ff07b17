#!/usr/bin/perl
# check_reports.pl tells memcheck's findings apart: perl's own blocks lost
# at exit pass, a block lost with a frame of ours fails, and so does any
# error that is not a leak. Each case is one or two processes' reports.
use strict;
use warnings;

use File::Temp qw(tempdir);
use FindBin;
use IPC::Open3 qw(open3);
use Test::More;

my $checker = "$FindBin::Bin/check_reports.pl";
my $ours = '/build/checkout';

my $perl_leak = <<'LOG';
==10== 3 bytes in 1 blocks are definitely lost in loss record 7 of 770
==10==    at 0x48417B4: malloc (in /usr/libexec/valgrind/vgpreload_memcheck-amd64-linux.so)
==10==    by 0x1FF2CD: Perl_savepvn (in /usr/bin/perl)
==10==    by 0x152412: main (in /usr/bin/perl)
==10== 
LOG

# Our code calling perl's allocator: the leak is ours though its top frames
# are perl's.
my $leak_through_perl = <<'LOG';
==11== 2 bytes in 1 blocks are definitely lost in loss record 8 of 686
==11==    at 0x48417B4: malloc (in /usr/libexec/valgrind/vgpreload_memcheck-amd64-linux.so)
==11==    by 0x1FF360: Perl_savepv (in /usr/bin/perl)
==11==    by 0x4FBE8C3: perl_set_gpib_timeout (/build/checkout/instrument/gpib_wrappers.cpp:12)
==11==    by 0x22C107: Perl_pp_entersub (in /usr/bin/perl)
==11== 
LOG

# A frame without debug information, known by its object only.
my $leak_in_our_object = <<'LOG';
==12== 48 bytes in 4 blocks are definitely lost in loss record 216 of 686
==12==    at 0x48417B4: malloc (in /usr/libexec/valgrind/vgpreload_memcheck-amd64-linux.so)
==12==    by 0x5008C89: gpib_write (in /build/checkout/blib/arch/auto/Benchrig_JTAGUSB_GPIB32_PPort/libBenchrig_JTAGUSB_GPIB32_PPort.so)
==12==    by 0x22C107: Perl_pp_entersub (in /usr/bin/perl)
==12== 
LOG

# A path that only begins like ours is not ours.
my $leak_beside_ours = <<'LOG';
==13== 8 bytes in 1 blocks are definitely lost in loss record 1 of 2
==13==    at 0x48417B4: malloc (in /usr/libexec/valgrind/vgpreload_memcheck-amd64-linux.so)
==13==    by 0x5008C89: helper (/build/checkout-old/lib.c:3)
==13== 
LOG

my $uninitialised = <<'LOG';
==14== Conditional jump or move depends on uninitialised value(s)
==14==    at 0x4FBE8E4: Perl_sv_2iv_flags (in /usr/bin/perl)
==14==    by 0x152412: main (in /usr/bin/perl)
==14== 
LOG

my $valgrind_warning = <<'LOG';
==15== Warning: set address range perms: large range [0x59c7e040, 0x79c7e040) (undefined)
LOG

my @cases = (
    # name, reports (one per process), exit status, counts in the summary
    ['no findings',                  [''],                                 0, '0 errors, 0 blocks of ours definitely lost; 0 of perl'],
    ["perl's own leak",              [$perl_leak],                         0, "0 blocks of ours definitely lost; 1 of perl's own"],
    ['a leak of ours through perl',  [$perl_leak . $leak_through_perl],    1, "1 blocks of ours definitely lost; 1 of perl's own"],
    ['a leak in our object',         [$leak_in_our_object],                1, '1 blocks of ours'],
    ['a path beside ours',           [$leak_beside_ours],                  0, "0 blocks of ours definitely lost; 1 of perl's own"],
    ['an error in perl',             [$uninitialised],                     1, '1 errors'],
    ["valgrind's warning",           [$valgrind_warning],                  0, "0 errors, 0 blocks of ours definitely lost; 0 of perl's own definitely lost at exit, 1 warnings"],
    ['one bad process of two',       ['', $leak_in_our_object],            1, '2 processes, 0 errors, 1 blocks of ours'],
);

for my $case (@cases) {
    my ($name, $reports, $expected_status, $expected_summary) = @$case;
    my $dir = tempdir(CLEANUP => 1);
    for my $i (0 .. $#$reports) {
        open my $out, '>', "$dir/case.$i.log" or die "cannot write $dir/case.$i.log: $!";
        print {$out} $reports->[$i];
        close $out or die "cannot write $dir/case.$i.log: $!";
    }
    my ($status, $output) = run($^X, $checker, $dir, $ours);
    is($status, $expected_status, "$name: exit status $expected_status");
    like($output, qr/\Q$expected_summary\E/, "$name: counted");
}

my ($status, $output) = run($^X, $checker, tempdir(CLEANUP => 1), $ours);
isnt($status, 0, 'a directory without reports fails');
like($output, qr/no reports/, '... saying so');

done_testing();

sub run {
    my @command = @_;
    my $pid = open3(my $in, my $out, undef, @command);
    close $in;
    my $output = do { local $/; <$out> } // '';
    waitpid $pid, 0;
    return ($? >> 8, $output);
}
