#!/usr/bin/perl
# Each of the sixteen subs makes exactly one call into the instrument
# library, with its arguments as the library receives them, in every module.
use strict;
use warnings;

use FindBin;
use lib "$FindBin::Bin/lib";
use BenchTest qw(instrument_modules all_instrument_subs only_call);
use Test::More;

use Brenholt_6bd5;
use Vantrex_JTAG_6bd5;
use benchrig_test_gpib_pl_6bd5;

# sub, its arguments, the call logged (pointers left out; every result 0).
my @cases = (
    [set_debug_gpib      => [3],                   {level => 3}],
    [set_gpib_timeout    => [-250],                {timeout_ms => -250}],
    [gpib_write          => [5, 'VOLT 3.3'],       {address => 5, command => 'VOLT 3.3', length => 8}],
    [gpib_read           => [22],                  {address => 22}],
    [gpib_query          => [30, '*IDN?'],         {address => 30, command => '*IDN?', length => 5}],
    [jtag_set_debug      => [1],                   {level => 1}],
    [jtag_reset          => [],                    {}],
    [jtag_set_clock      => [1e6],                 {clock_hz => 1000000}],
    [jtag_scan_ir        => [14, '1' x 14],        {chain_length => 14, datain => '1' x 14}],
    [jtag_scan_dr        => [3, '101'],            {chain_length => 3, datain => '101'}],
    [read_parallel_port  => [0x379],               {address => 0x379}],
    [write_parallel_port => [0x378, 0xA5],         {address => 0x378, value => 0xA5}],
    [VTXScanSetPin       => [12, 'high'],          {pin => 12, level => 1}],
    [VTXScanGetPin       => [20],                  {pin => 20}],
    [VTXScanSetWaitTime  => [250],                 {wait_us => 250}],
    [parallel_port_scan  => [2, 10, 3, '1011', 'abcd'],
        {si_pin => 2, so_pin => 10, clk_pin => 3, datain => '1011', dataout => 'abcd'}],
);
is_deeply [map { $_->[0] } @cases], [all_instrument_subs()], 'one case for every sub';

for my $module (instrument_modules()) {
    my ($module_name, $package) = @$module;
    for my $case (@cases) {
        my ($sub, $args, $logged) = @$case;
        no strict 'refs';
        my $code = \&{"${package}::$sub"};
        my @copies = map { "$_" } @$args;    # parallel_port_scan writes into its last
        is_deeply only_call(sub { $code->(@copies) }), {fn => $sub, %$logged, result => 0},
            "$module_name $sub";
    }
}

done_testing;
