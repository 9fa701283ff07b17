#!/usr/bin/perl
# What each JTAG sub hands the instrument library: one call with its
# arguments as the library receives them, the scan-in text by pointer into
# the caller's own scalar, unmeasured and unchecked.
use strict;
use warnings;

use FindBin;
use lib "$FindBin::Bin/lib";
use BenchTest qw(instrument_modules only_call buffer_address);
use Test::More;

use Brenholt_6bd5;
use Vantrex_JTAG_6bd5;
use benchrig_test_gpib_pl_6bd5;

subtest 'each sub makes its one library call in every module' => sub {
    for my $module (instrument_modules()) {
        my ($module_name, $package) = @$module;
        no strict 'refs';
        my %sub = map { $_ => \&{"${package}::$_"} } qw(
            jtag_set_debug jtag_reset jtag_set_clock jtag_scan_ir jtag_scan_dr);
        my @cases = (
            [sub { $sub{jtag_set_debug}->(1) },  {fn => 'jtag_set_debug', level => 1, result => 0}],
            [sub { $sub{jtag_reset}->() },       {fn => 'jtag_reset', result => 0}],
            [sub { $sub{jtag_set_clock}->(1e6) }, {fn => 'jtag_set_clock', clock_hz => 1000000, result => 0}],
            [sub { $sub{jtag_scan_ir}->(14, '11111111111111') },
             {fn => 'jtag_scan_ir', chain_length => 14, datain => '11111111111111', result => 0}],
            [sub { $sub{jtag_scan_dr}->(3, '101') },
             {fn => 'jtag_scan_dr', chain_length => 3, datain => '101', result => 0}],
        );
        for my $case (@cases) {
            my ($code, $expected) = @$case;
            is_deeply only_call($code), $expected, "$module_name $expected->{fn}";
        }
    }
};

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

# An argument that records when it is converted.
our @order;
package Ordered {
    use overload
        '0+' => sub { push @order, "$_[0]{name} as number"; 2 },
        '""' => sub { push @order, "$_[0]{name} as string"; '01' };
}

subtest 'chain_length is converted before datain' => sub {
    for my $sub (qw(jtag_scan_ir jtag_scan_dr)) {
        @order = ();
        BenchDouble::reset();
        no strict 'refs';
        &{"Brenholt::$sub"}(bless({name => 'length'}, 'Ordered'), bless({name => 'datain'}, 'Ordered'));
        is_deeply \@order, ['length as number', 'datain as string'], "$sub converts in order";
        my ($call) = BenchDouble::calls();
        is_deeply [@$call{qw(chain_length datain)}], [2, '01'], '... and passes both';
    }
};

done_testing;
