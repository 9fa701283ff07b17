#!/usr/bin/perl
# The argument conversions: integers keep their low bits by Perl's own rules,
# truth values are 0 or 1. Signed integers are seen where the library gets
# them (a GPIB address); the kinds that no GPIB sub has yet are seen through
# BenchDouble's subs, which run the same frame.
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

subtest 'signed integer: the low 32 bits of SvIV' => sub {
    for my $module (instrument_modules()) {
        my ($module_name, $package) = @$module;
        no strict 'refs';
        my $read = \&{"${package}::gpib_read"};
        my $write = \&{"${package}::gpib_write"};
        for my $case (@signed) {
            my ($argument, $expected) = @$case;
            BenchDouble::reset();
            $read->($argument);
            $write->($argument, 'X');
            my @addresses = map { $_->{address} } BenchDouble::calls();
            is_deeply \@addresses, [$expected, $expected],
                "$module_name: address " . shown($argument) . " reaches the library as $expected";
        }
    }
};

my %kinds = (
    'unsigned: the low 32 bits of SvUV' => [\&BenchDouble::convert_unsigned, \@unsigned],
    'unsigned 8-bit: the low 8 bits of SvUV' => [\&BenchDouble::convert_byte, \@byte],
    'truth value: SvTRUE as 0 or 1' => [\&BenchDouble::convert_truth, \@truth],
);
for my $kind (sort keys %kinds) {
    my ($convert, $cases) = @{ $kinds{$kind} };
    subtest $kind => sub {
        for my $case (@$cases) {
            my ($argument, $expected) = @$case;
            is $convert->($argument), $expected, shown($argument) . " passes $expected";
        }
    };
}

done_testing;
