#!/usr/bin/perl
# The argument conversions: integers keep their low bits by Perl's own rules,
# truth values are 0 or 1. Every integer and truth parameter of every sub is
# seen where the library gets it, in each of the three modules.
use strict;
use warnings;
no warnings qw(numeric uninitialized);    # "12abc" and undef convert quietly

use FindBin;
use lib "$FindBin::Bin/lib";
use BenchTest qw(instrument_modules);
use Test::More;

use Brenholt_6bd5;
use Vantrex_JTAG_6bd5;
use benchrig_test_gpib_pl_6bd5;

# [argument, what the callee receives], named by the argument's Perl form.
my @signed = (
    [3.9,                    3],
    [-3.9,                   -3],
    ['12abc',                12],
    [undef,                  0],
    ['',                     0],
    ['0x10',                 0],
    [4294967297,             1],
    [2147483647,             2147483647],
    [2147483648,             -2147483648],
    [-2147483649,            2147483647],
    [4294967295,             -1],
    [4294967296,             0],
    [-1,                     -1],
    ['18446744073709551615', -1],
);

my @unsigned = (
    [-1,         4294967295],
    [4294967296, 0],
    [4294967297, 1],
    [4294967295, 4294967295],
    [2147483648, 2147483648],
    [3.9,        3],
    ['12abc',    12],
    [undef,      0],
);

my @byte = (
    [256,   0],
    [511,   255],
    [-1,    255],
    [255,   255],
    [300.7, 44],
    [undef, 0],
);

my @truth = (
    [0,     0],
    ['0',   0],
    ['',    0],
    [undef, 0],
    [0.0,   0],
    ['00',  1],
    ['0.0', 1],
    [' ',   1],
    [2,     1],
    [-1,    1],
    ['a',   1],
);

sub shown { defined $_[0] ? "'$_[0]'" : 'undef' }

my %kind = (
    'signed integer: the low 32 bits of SvIV' => \@signed,
    'unsigned: the low 32 bits of SvUV'       => \@unsigned,
    'unsigned 8-bit: the low 8 bits of SvUV'  => \@byte,
    'truth value: SvTRUE as 0 or 1'           => \@truth,
);

# Each converted parameter: the sub, its arguments with the one under test as
# '*', the field under which the library's call is logged, and its kind.
my @parameters = (
    [set_debug_gpib      => ['*'],                        level        => 'signed integer'],
    [set_gpib_timeout    => ['*'],                        timeout_ms   => 'signed integer'],
    [gpib_write          => ['*', 'X'],                   address      => 'signed integer'],
    [gpib_read           => ['*'],                        address      => 'signed integer'],
    [gpib_query          => ['*', 'X?'],                  address      => 'signed integer'],
    [jtag_set_debug      => ['*'],                        level        => 'signed integer'],
    [jtag_set_clock      => ['*'],                        clock_hz     => 'signed integer'],
    [jtag_scan_ir        => ['*', '1'],                   chain_length => 'signed integer'],
    [jtag_scan_dr        => ['*', '1'],                   chain_length => 'signed integer'],
    [read_parallel_port  => ['*'],                        address      => 'unsigned'],
    [write_parallel_port => ['*', 1],                     address      => 'unsigned'],
    [write_parallel_port => [1, '*'],                     value        => 'unsigned 8-bit'],
    [VTXScanSetPin       => ['*', 1],                     pin          => 'unsigned'],
    [VTXScanSetPin       => [1, '*'],                     level        => 'truth value'],
    [VTXScanGetPin       => ['*'],                        pin          => 'unsigned'],
    [VTXScanSetWaitTime  => ['*'],                        wait_us      => 'signed integer'],
    [parallel_port_scan  => ['*', 10, 3, '1', 'out'],     si_pin       => 'signed integer'],
    [parallel_port_scan  => [2, '*', 3, '1', 'out'],      so_pin       => 'signed integer'],
    [parallel_port_scan  => [2, 10, '*', '1', 'out'],     clk_pin      => 'signed integer'],
);

for my $parameter (@parameters) {
    my ($sub, $arguments, $field, $kind_name) = @$parameter;
    my ($kind) = grep { /^\Q$kind_name\E:/ } keys %kind;
    subtest "$sub $field, $kind" => sub {
        for my $module (instrument_modules()) {
            my ($module_name, $package) = @$module;
            no strict 'refs';
            my $code = \&{"${package}::$sub"};
            for my $case (@{ $kind{$kind} }) {
                my ($argument, $expected) = @$case;
                # Fresh copies: parallel_port_scan writes into its last one.
                my @args = map { $_ eq '*' ? $argument : "$_" } @$arguments;
                BenchDouble::reset();
                $code->(@args);
                my @calls = BenchDouble::calls();
                is_deeply [map { $_->{$field} } @calls], [$expected],
                    "$module_name: " . shown($argument) . " reaches the library as $expected";
            }
        }
    };
}

done_testing;
