#!/usr/bin/perl
# Every sub with more than one parameter converts its arguments in order,
# ST(0) first, each once and by its own kind, before the library is called.
use strict;
use warnings;

use FindBin;
use lib "$FindBin::Bin/lib";
use BenchTest qw(instrument_modules);
use Test::More;

use Brenholt_6bd5;
use Vantrex_JTAG_6bd5;
use benchrig_test_gpib_pl_6bd5;

# An argument that records when it is converted, and as what.
our @order;
package Ordered {
    use overload
        '0+'   => sub { push @order, "$_[0]{name} as number"; 7 },
        '""'   => sub { push @order, "$_[0]{name} as string"; '01' },
        'bool' => sub { push @order, "$_[0]{name} as truth"; 1 };
}

# Each sub: its parameters with the conversion each gets, and the library's
# log fields in the same order.
my @subs = (
    [gpib_write          => [qw(number string)],                      [qw(address command)]],
    [gpib_query          => [qw(number string)],                      [qw(address command)]],
    [jtag_scan_ir        => [qw(number string)],                      [qw(chain_length datain)]],
    [jtag_scan_dr        => [qw(number string)],                      [qw(chain_length datain)]],
    [write_parallel_port => [qw(number number)],                      [qw(address value)]],
    [VTXScanSetPin       => [qw(number truth)],                       [qw(pin level)]],
    [parallel_port_scan  => [qw(number number number string string)], [qw(si_pin so_pin clk_pin datain dataout)]],
);
my %passed = (number => 7, string => '01', truth => 1);

for my $module (instrument_modules()) {
    my ($module_name, $package) = @$module;
    for my $sub (@subs) {
        my ($name, $kinds, $fields) = @$sub;
        my @args = map { bless { name => "argument $_" }, 'Ordered' } 0 .. $#$kinds;
        @order = ();
        BenchDouble::reset();
        no strict 'refs';
        &{"${package}::$name"}(@args);
        is_deeply \@order, [map { "argument $_ as $kinds->[$_]" } 0 .. $#$kinds],
            "$module_name $name converts its arguments in order";
        my ($call) = BenchDouble::calls();
        is_deeply [@$call{@$fields}], [@passed{@$kinds}], '... and passes each';
    }
}

done_testing;
