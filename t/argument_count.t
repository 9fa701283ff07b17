#!/usr/bin/perl
# A sub takes exactly its declared number of arguments: too few or too many
# die with the usage message before any argument is converted, and the
# instrument library is not called.
use strict;
use warnings;

use FindBin;
use lib "$FindBin::Bin/lib";
use BenchTest qw(instrument_modules instrument_subs);
use Test::More;

use Brenholt_6bd5;
use Vantrex_JTAG_6bd5;
use benchrig_test_gpib_pl_6bd5;

# An argument that records every conversion made of it.
package Touched {
    use overload
        '0+'   => sub { $_[0]{touched}++; 1 },
        '""'   => sub { $_[0]{touched}++; 'x' },
        'bool' => sub { $_[0]{touched}++; 1 };
    sub new { bless { touched => 0 }, shift }
}

for my $module (instrument_modules()) {
    my ($module_name, $package) = @$module;
    for my $sub (instrument_subs()) {
        my ($name, $params) = @$sub;
        my $arity = my @params = split /, /, $params;
        my $usage = "Usage: ${package}::$name($params)";
        my $code = \&{"${package}::$name"};

        for my $count (grep { $_ != $arity } 0 .. $arity + 2) {
            BenchDouble::reset();
            my @args = map { Touched->new } 1 .. $count;
            my $lived = eval { $code->(@args); 1 };
            ok !$lived, "$module_name $name with $count arguments dies";
            like $@, qr/\A\Q$usage\E at \Q$0\E line \d+\.\n\z/, '... with the usage message';
            is BenchDouble::log(), '', '... without calling the library';
            is_deeply [map { $_->{touched} } @args], [(0) x $count], '... or converting an argument';
        }

        # The right count converts every argument and calls the library once.
        BenchDouble::reset();
        my @args = map { Touched->new } 1 .. $arity;
        $code->(@args);
        ok !(grep { $_->{touched} == 0 } @args), "$module_name $name converts all $arity arguments";
        is BenchDouble::call_count(), 1, '... and calls the library once';
    }
}

done_testing;
