#!/usr/bin/perl
# Integers and floats at the 32- and 64-bit limits, infinities and NaN, at
# every signed, unsigned and unsigned 8-bit parameter of every sub, in each
# module: the library gets the low bits of what SvIV or SvUV give on this
# perl, computed through Perl's own integer operators. Truth values and
# strings get Perl's truth and text of the same numbers.
use strict;
use warnings;

use FindBin;
use lib "$FindBin::Bin/lib";
use BenchTest qw(instrument_modules);
use ParameterKinds qw(parameters_of_kind reference numeric_reference call_with_argument logged_value);
use Test::More;

use Brenholt_6bd5;
use Vantrex_JTAG_6bd5;
use benchrig_test_gpib_pl_6bd5;

my $infinity = 9**9**9;
my $nan = $infinity - $infinity;

# Each limit as Perl parses it (an integer where it fits, a UV above the
# largest IV) and as a float of the same value where one holds it exactly.
my @limits = (
    ['2**31-1',    2147483647],
    ['2**31',      2147483648],
    ['-2**31',     -2147483648],
    ['-2**31-1',   -2147483649],
    ['2**32-1',    4294967295],
    ['2**32',      4294967296],
    ['2**63-1',    9223372036854775807],
    ['-2**63',     -9223372036854775808],
    ['2**64-1',    18446744073709551615],
    ['1e20',       1e20],
    ['-1e20',      -1e20],
    ['Inf',        $infinity],
    ['-Inf',       -$infinity],
    ['NaN',        $nan],
);
my @floats = map { [ "$_->[0] as a float", unpack 'd', pack 'd', $_->[1] ] }
    grep { $_->[0] =~ /\A-?2\*\*3[12]/ } @limits;
my @strings = map { [ "'$_->[1]' as a string", "$_->[1]" ] } @limits;

subtest 'the sign and width of each limit' => sub {
    # Perl's own view of the limits, so that the table means what it says.
    is numeric_reference('signed', 2147483648), -2147483648, '2**31 is the top bit alone';
    is numeric_reference('unsigned', -1), 4294967295, '-1 is all ones';
    is numeric_reference('unsigned', 18446744073709551615), 4294967295, '2**64-1 keeps 32 ones';
};

for my $parameter (parameters_of_kind(qw(signed unsigned byte))) {
    my ($sub, $template, $field, $kind) = @$parameter;
    subtest "$sub $field ($kind)" => sub {
        for my $module (instrument_modules()) {
            my ($module_name, $package) = @$module;
            no strict 'refs';
            my $code = \&{"${package}::$sub"};
            for my $case (@limits, @floats, @strings) {
                my ($name, $value) = @$case;
                my $argument = $value;
                BenchDouble::reset();
                call_with_argument($code, $template, $argument);
                is logged_value($field), numeric_reference($kind, $value), "$module_name: $name";
            }
        }
    };
}

for my $parameter (parameters_of_kind(qw(truth string))) {
    my ($sub, $template, $field, $kind) = @$parameter;
    subtest "$sub $field ($kind)" => sub {
        for my $module (instrument_modules()) {
            my ($module_name, $package) = @$module;
            no strict 'refs';
            my $code = \&{"${package}::$sub"};
            for my $case (@limits, @floats) {
                my ($name, $value) = @$case;
                my $argument = $value;
                BenchDouble::reset();
                call_with_argument($code, $template, $argument);
                is logged_value($field), reference($kind, $value), "$module_name: $name";
            }
        }
    };
}

done_testing;
