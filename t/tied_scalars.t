#!/usr/bin/perl
# Tied arguments: every parameter of every sub, in each module, fetches its
# tie exactly once and passes the fetched value; a FETCH that dies leaves the
# library uncalled, leaks nothing, and the next call works.
use strict;
use warnings;

use FindBin;
use lib "$FindBin::Bin/lib";
use BenchTest qw(instrument_modules);
use ParameterKinds qw(parameters reference call_with_argument logged_value);
use Scalar::Util qw(weaken);
use Test::More;

use Brenholt_6bd5;
use Vantrex_JTAG_6bd5;
use benchrig_test_gpib_pl_6bd5;

# A tie that gives the next of its values at each FETCH.
package Sequence {
    sub TIESCALAR { my ($class, @values) = @_; bless { values => \@values, fetch => 0, store => 0 }, $class }
    sub FETCH { my $self = shift; $self->{values}[ $self->{fetch}++ % @{ $self->{values} } ] }
    sub STORE { $_[0]{store}++ }
}

package Dying {
    sub TIESCALAR { bless {}, $_[0] }
    sub FETCH { die "FETCH refused\n" }
    sub STORE { }
}

package main;

# Successive values of one tie: a conversion that read what the last FETCH
# left cached in the scalar, instead of fetching, passes the previous value.
my %tied_values = (
    signed   => [4294967301, -2.5, '12abc', '0 but true'],
    unsigned => [-2, 4294967296 + 7, '3e2'],
    byte     => [513, -1, 255.9],
    truth    => ['0.0', '0', 'a', '', 2],
    string   => ['tied text', 42, -0.5, "caf\x{e9}"],
    writable => ['abcd', 1234, 'wxyz'],
);

sub code_of {
    my ($package, $sub) = @_;
    no strict 'refs';
    return \&{"${package}::$sub"};
}

subtest 'a tied argument is fetched once per call and passes what it fetched' => sub {
    no warnings 'numeric';
    for my $parameter (parameters()) {
        my ($sub, $template, $field, $kind) = @$parameter;
        for my $module (instrument_modules()) {
            my ($module_name, $package) = @$module;
            my @values = @{ $tied_values{$kind} };
            tie my $argument, 'Sequence', @values;
            my $tie = tied $argument;
            for my $call (1 .. @values) {
                my $value = $values[ $call - 1 ];
                BenchDouble::reset();
                call_with_argument(code_of($package, $sub), $template, $argument);
                my $what = "$module_name $sub $field, call $call";
                is logged_value($field), reference($kind, $value), "$what: passes '$value'";
                is $tie->{fetch}, $call, '... fetched once more';
            }
            is $tie->{store}, 0, "$module_name $sub $field: never stored";
        }
    }
};

subtest 'a FETCH that dies: no library call, nothing leaked, the next call works' => sub {
    for my $parameter (parameters()) {
        my ($sub, $template, $field, $kind) = @$parameter;
        for my $module (instrument_modules()) {
            my ($module_name, $package) = @$module;
            my $code = code_of($package, $sub);
            my $tie;
            BenchDouble::reset();
            {
                tie my $argument, 'Dying';
                $tie = tied $argument;
                weaken $tie;
                my $lived = eval { call_with_argument($code, $template, $argument); 1 };
                ok !$lived, "$module_name $sub $field: the call dies";
                is $@, "FETCH refused\n", '... with the FETCH\'s own error';
            }
            is BenchDouble::call_count(), 0, '... without calling the library';
            ok !defined $tie, '... and the tie object is freed with its variable';
            my $plain = 1;
            call_with_argument($code, $template, $plain);
            is BenchDouble::call_count(), 1, '... the next call reaches the library';
        }
    }
};

done_testing;
