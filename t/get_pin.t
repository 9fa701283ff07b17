#!/usr/bin/perl
# How VTXScanGetPin turns the library's answer into the level it returns.
use strict;
use warnings;

use FindBin;
use lib "$FindBin::Bin/lib";
use BenchTest qw(instrument_modules);
use Test::More;

use Brenholt_6bd5;
use Vantrex_JTAG_6bd5;
use benchrig_test_gpib_pl_6bd5;

subtest 'VTXScanGetPin: -1 on a failed read, else the level byte as signed' => sub {
    my @cases = (
        # library result, level byte written, returned
        [0,  1,    -1],
        [0,  0,    -1],
        [0,  -128, -1],
        [1,  0,    0],
        [1,  1,    1],
        [-1, 1,    1],
        [9,  0x55, 0x55],
        [1,  0x80, -128],
        [1,  0xFF, -1],
    );
    for my $module (instrument_modules()) {
        my ($module_name, $package) = @$module;
        no strict 'refs';
        my $get = \&{"${package}::VTXScanGetPin"};
        for my $case (@cases) {
            my ($result, $level, $expected) = @$case;
            BenchDouble::reset();
            BenchDouble::set_result('VTXScanGetPin', $result);
            BenchDouble::set_level($level);
            my @returned = $get->(3);
            is_deeply \@returned, [$expected],
                "$module_name: result $result with level byte $level returns $expected";
            my ($call) = BenchDouble::calls();
            ok $call->{level_ptr}, '... after lending the library a level byte';
        }
    }
};

done_testing;
