#!/usr/bin/perl
# A sub called again from inside one of its own conversions (a tie's FETCH
# that calls subs of every result kind) and in a loop from one call site:
# each call keeps its own arguments and result, and the values around it in
# a list stay where they were, in each module.
use strict;
use warnings;

use FindBin;
use lib "$FindBin::Bin/lib";
use BenchTest qw(instrument_modules);
use Test::More;

use Brenholt_6bd5;
use Vantrex_JTAG_6bd5;
use benchrig_test_gpib_pl_6bd5;

our $package;

# FETCH calls a sub without result, one with an integer and one with a
# string, and keeps their results out of the outer call's way.
package Reentering {
    sub TIESCALAR { bless {}, $_[0] }
    sub FETCH {
        no strict 'refs';
        my @inner = (&{"${main::package}::set_debug_gpib"}(3),
                     &{"${main::package}::jtag_reset"}(),
                     &{"${main::package}::gpib_read"}(4));
        die "inner results @inner\n" unless "@inner" eq '5 inner';
        return 7;
    }
}

package main;

# sub, its number of arguments (each the tied scalar itself), what the list
# around it holds afterwards, and the outer call as the library logged it.
my @cases = (
    [set_debug_gpib      => 1, [11, 22],          {fn => 'set_debug_gpib', level => 7}],
    [jtag_set_clock      => 1, [11, 99, 22],      {fn => 'jtag_set_clock', clock_hz => 7}],
    [gpib_query          => 2, [11, 'inner', 22], {fn => 'gpib_query', address => 7, command => '7'}],
    [write_parallel_port => 2, [11, 22],          {fn => 'write_parallel_port', address => 7, value => 7}],
);

for my $module (instrument_modules()) {
    my ($module_name, $package_name) = @$module;
    local $package = $package_name;
    no strict 'refs';
    for my $case (@cases) {
        my ($sub, $count, $list, $outer) = @$case;
        tie my $tied, 'Reentering';
        my $code = \&{"${package}::$sub"};
        BenchDouble::reset();
        BenchDouble::set_result(jtag_reset => 5);
        BenchDouble::set_result(jtag_set_clock => 99);
        BenchDouble::set_reply("inner\0");
        my @got = (11, $count == 1 ? $code->($tied) : $code->($tied, $tied), 22);
        is_deeply \@got, $list, "$module_name $sub called from inside its conversion: the list around it";
        my @calls = BenchDouble::calls();
        my %last = %{ $calls[-1] };
        delete @last{ grep { /_ptr\z/ || $_ eq 'length' || $_ eq 'result' } keys %last };
        is_deeply \%last, $outer, '... the outer call last, with its own arguments';
        is scalar @calls, 1 + 3 * $count, '... after three inner calls for each conversion';
    }

    # One call site run in a loop returns a new value every time.
    my @results = map {
        BenchDouble::set_result(jtag_set_clock => $_);
        &{"${package}::jtag_set_clock"}(0);
    } 1 .. 3;
    is_deeply \@results, [1, 2, 3], "$module_name: one call site in map keeps each result";
    my @references;
    for my $value (4, 5) {
        BenchDouble::set_result(read_parallel_port => $value);
        push @references, \ &{"${package}::read_parallel_port"}(0x378);
    }
    is_deeply [map { $$_ } @references], [4, 5], '... and each one a reference was taken to';
}

done_testing;
