#!/usr/bin/perl
# What the JTAG scans hand the instrument library: the scan-in text by
# pointer into the caller's own scalar, unmeasured and unchecked, and a
# scan-out buffer.
use strict;
use warnings;

use FindBin;
use lib "$FindBin::Bin/lib";
use BenchTest qw(buffer_address);
use Test::More;

use Brenholt_6bd5;
use Vantrex_JTAG_6bd5;
use benchrig_test_gpib_pl_6bd5;

subtest 'datain passes by pointer, whatever chain_length says' => sub {
    no warnings 'uninitialized';
    my @cases = (
        # name, chain_length, datain, text the library sees
        ['as long as the chain', 8,  '10110011', '10110011'],
        ['the number 101',       3,  101,        '101'],
        ['longer than the chain', 2, '1' x 2000, '1' x 2000],
        ['empty',                5,  '',         ''],
        ['undef',                1,  undef,      ''],
        ['wide characters, a NUL', 4, "x\x{263a}\0y", "x\xe2\x98\xba"],
        ['zero chain length',    0,  '1',        '1'],
        ['negative chain',       -7, '01',       '01'],
    );
    for my $sub (qw(jtag_scan_ir jtag_scan_dr)) {
        for my $case (@cases) {
            my ($name, $length, $datain, $seen) = @$case;
            BenchDouble::reset();
            no strict 'refs';
            &{"Brenholt::$sub"}($length, $datain);
            my @calls = BenchDouble::calls();
            is scalar @calls, 1, "$sub, $name: one library call";
            is $calls[0]{chain_length}, $length, "... chain length $length";
            is $calls[0]{datain}, $seen, '... and datain as Perl holds it';
            next if !defined $datain;    # an undefined scalar has no buffer of its own
            is $calls[0]{datain_ptr}, buffer_address($datain), "... in the caller's own scalar";
            isnt $calls[0]{dataout_ptr}, 0, '... with a scan-out buffer';
        }
    }
};

done_testing;
