#!/usr/bin/perl
# What a sub returns: the GPIB reply as a new byte string cut at the first
# NUL, nothing for a sub without result, and a 32-bit integer sign-extended.
use strict;
use warnings;

use B ();
use FindBin;
use lib "$FindBin::Bin/lib";
use BenchTest qw(instrument_modules);
use Test::More;

use Brenholt_6bd5;
use Vantrex_JTAG_6bd5;
use benchrig_test_gpib_pl_6bd5;

subtest 'a reply is the buffer up to its first NUL' => sub {
    my @cases = (
        # name, bytes the library writes into the buffer, reply
        ['text and NUL',           "ok\n\0",                "ok\n"],
        ['NUL in the middle',      "AB\0CD\0",              'AB'],
        ['buffer starts with NUL', "\0XYZ\0",               ''],
        ['percent sequences',      "100% %s %d %n %%\0",    '100% %s %d %n %%'],
        ['bytes above 127',        "\xc3\xa9\xff\0",        "\xc3\xa9\xff"],
        ['1023 bytes and the NUL', ('y' x 1023) . "\0",     'y' x 1023],
        ['no NUL in the 1024',     'x' x 1024,              'x' x 1023],
    );
    for my $module (instrument_modules()) {
        my ($module_name, $package) = @$module;
        no strict 'refs';
        my %read = (
            gpib_read  => \&{"${package}::gpib_read"},
            gpib_query => sub { &{"${package}::gpib_query"}($_[0], 'Q?') },
        );
        for my $sub (sort keys %read) {
            for my $case (@cases) {
                my ($name, $written, $expected) = @$case;
                BenchDouble::reset();
                BenchDouble::set_reply($written);
                my $reply = $read{$sub}->(9);
                ok defined $reply, "$module_name $sub, $name: defined";
                is length $reply, length $expected, '... of length ' . length $expected;
                is $reply, $expected, '... with those bytes';
                ok !utf8::is_utf8($reply), '... as a byte string';
            }
        }
    }
};

subtest 'every call returns a new scalar, owned by the caller alone' => sub {
    BenchDouble::reset();
    BenchDouble::set_reply("first\0");
    my $first = \ Brenholt::gpib_read(1);
    BenchDouble::set_reply("second\0");
    my $second = \ Brenholt::gpib_query(1, 'X');
    isnt $first, $second, 'two calls give two scalars';
    is $$first, 'first', 'the second call leaves the first reply as it was';
    is $$second, 'second', '... and has its own';
    # Past the statement the mortal's reference is gone; a leaked one would
    # keep the count above one.
    is B::svref_2object($first)->REFCNT, 1, 'the reply of gpib_read is held by our reference only';
    is B::svref_2object($second)->REFCNT, 1, 'the reply of gpib_query too';
};

subtest 'a sub without result returns an empty list' => sub {
    my %subs = (
        'Brenholt::set_debug_gpib'   => sub { Brenholt::set_debug_gpib(1) },
        'Brenholt::set_gpib_timeout' => sub { Brenholt::set_gpib_timeout(1) },
        'Brenholt::gpib_write'       => sub { Brenholt::gpib_write(1, 'X') },
        'main::gpib_write'           => sub { main::gpib_write(1, 'X') },
        'Vantrex_JTAG::gpib_write'   => sub { Vantrex_JTAG::gpib_write(1, 'X') },
        'BenchDouble::reset'         => sub { BenchDouble::reset() },
    );
    for my $name (sort keys %subs) {
        my @list = $subs{$name}->();
        is scalar @list, 0, "$name gives an empty list";
        my $scalar = 'unchanged';
        $scalar = $subs{$name}->();
        ok !defined $scalar, '... and undef in scalar context';
        my @around = (1, $subs{$name}->(), 2);
        is_deeply \@around, [1, 2], '... and leaves nothing on a list around it';
    }
};

subtest 'an integer result is the 32-bit value sign-extended' => sub {
    my @cases = (
        # set as, returned as
        [-1,          -1],
        [-2147483648, -2147483648],
        [2147483647,  2147483647],
        [0,           0],
        [4294967295,  -1],
        [2147483648,  -2147483648],
    );
    for my $case (@cases) {
        my ($set, $expected) = @$case;
        BenchDouble::reset();
        BenchDouble::set_result('jtag_reset', $set);
        my $result = BenchDouble::result('jtag_reset');
        is $result, $expected, "a result set as $set returns $expected";
        my @list = BenchDouble::result('jtag_reset');
        is_deeply \@list, [$expected], '... as one value in list context';
    }
    BenchDouble::reset();
    BenchDouble::set_result('jtag_reset', -5);
    BenchDouble::set_result('jtag_set_clock', 7);
    is_deeply [map { BenchDouble::result($_) } qw(jtag_reset jtag_set_clock jtag_reset)], [-5, 7, -5],
        'results of one call site taken in a row stay apart';
    is BenchDouble::set_result('no_such_function', 1), 0, 'an unknown function is refused';
};

done_testing;
