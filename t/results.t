#!/usr/bin/perl
# What a sub returns: the GPIB reply and the JTAG scan-out as a new byte
# string cut at the first NUL, nothing for a sub without result, and a 32-bit
# integer sign-extended.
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

# The subs that return a string, each with its buffer's capacity and how the
# double is told what the library writes into that buffer.
my %string_subs = (
    gpib_read    => [1024, \&BenchDouble::set_reply, sub { $_[0]->(9) }],
    gpib_query   => [1024, \&BenchDouble::set_reply, sub { $_[0]->(9, 'Q?') }],
    jtag_scan_ir => [1008, \&BenchDouble::set_scan_out, sub { $_[0]->(8, '10110011') }],
    jtag_scan_dr => [1008, \&BenchDouble::set_scan_out, sub { $_[0]->(8, '10110011') }],
);

subtest 'a reply or scan-out is the buffer up to its first NUL' => sub {
    for my $module (instrument_modules()) {
        my ($module_name, $package) = @$module;
        for my $sub (sort keys %string_subs) {
            my ($capacity, $set, $call) = @{ $string_subs{$sub} };
            my @cases = (
                # name, bytes the library writes into the buffer, result
                ['text and NUL',              "ok\n\0",                      "ok\n"],
                ['NUL in the middle',         "AB\0CD\0",                    'AB'],
                ['buffer starts with NUL',    "\0XYZ\0",                     ''],
                ['percent sequences',         "100% %s %d %n %%\0",          '100% %s %d %n %%'],
                ['bytes above 127',           "\xc3\xa9\xff\0",              "\xc3\xa9\xff"],
                ['capacity - 1 bytes and NUL', ('y' x ($capacity - 1)) . "\0", 'y' x ($capacity - 1)],
                ['no NUL in the capacity',    'x' x $capacity,               'x' x ($capacity - 1)],
            );
            no strict 'refs';
            my $code = \&{"${package}::$sub"};
            for my $case (@cases) {
                my ($name, $written, $expected) = @$case;
                BenchDouble::reset();
                BenchDouble::set_result($sub, -1);    # never looked at
                $set->($written);
                my $got = $call->($code);
                ok defined $got, "$module_name $sub, $name: defined";
                is length $got, length $expected, '... of length ' . length $expected;
                is $got, $expected, '... with those bytes';
                ok !utf8::is_utf8($got), '... as a byte string';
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
    my $datain = '0110';
    BenchDouble::set_scan_out("1001\0");
    my $scanned = \ Brenholt::jtag_scan_dr(4, $datain);
    isnt $first, $second, 'two calls give two scalars';
    is $$first, 'first', 'the second call leaves the first reply as it was';
    is $$second, 'second', '... and has its own';
    $$scanned = 'changed';
    is $datain, '0110', 'changing a scan-out leaves datain as it was';
    is Brenholt::jtag_scan_ir(4, $datain), '1001', '... and the next scan-out too';
    # Past the statement the mortal's reference is gone; a leaked one would
    # keep the count above one.
    is B::svref_2object($first)->REFCNT, 1, 'the reply of gpib_read is held by our reference only';
    is B::svref_2object($second)->REFCNT, 1, 'the reply of gpib_query too';
    is B::svref_2object($scanned)->REFCNT, 1, 'the scan-out of jtag_scan_dr too';
};

subtest 'a sub without result returns an empty list' => sub {
    my %subs = (
        'Brenholt::set_debug_gpib'   => sub { Brenholt::set_debug_gpib(1) },
        'Brenholt::set_gpib_timeout' => sub { Brenholt::set_gpib_timeout(1) },
        'Brenholt::gpib_write'       => sub { Brenholt::gpib_write(1, 'X') },
        'main::gpib_write'           => sub { main::gpib_write(1, 'X') },
        'Vantrex_JTAG::gpib_write'   => sub { Vantrex_JTAG::gpib_write(1, 'X') },
        'Brenholt::jtag_set_debug'   => sub { Brenholt::jtag_set_debug(1) },
        'main::write_parallel_port'  => sub { main::write_parallel_port(0x378, 1) },
        'Vantrex_JTAG::VTXScanSetWaitTime' => sub { Vantrex_JTAG::VTXScanSetWaitTime(5) },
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
        [0x1FF,       511],
        [4294967295,  -1],
        [2147483648,  -2147483648],
    );
    my %calls = (
        jtag_reset         => [],
        jtag_set_clock     => [1000000],
        read_parallel_port => [0x379],
        VTXScanSetPin      => [3, 1],
        parallel_port_scan => [2, 10, 3, '1', 'x'],
    );
    for my $module (instrument_modules()) {
        my ($module_name, $package) = @$module;
        for my $sub (sort keys %calls) {
            no strict 'refs';
            my $code = \&{"${package}::$sub"};
            for my $case (@cases) {
                my ($set, $expected) = @$case;
                BenchDouble::reset();
                BenchDouble::set_result($sub, $set);
                my @args = map { "$_" } @{ $calls{$sub} };
                my $result = $code->(@args);
                is $result, $expected, "$module_name $sub: a result set as $set returns $expected";
                my @list = $code->(@args);
                is_deeply \@list, [$expected], '... as one value in list context';
            }
        }
    }
    BenchDouble::reset();
    BenchDouble::set_result('jtag_reset', -5);
    BenchDouble::set_result('jtag_set_clock', 7);
    # One call site whose results differ: each must stay its own value,
    # though every call stores into the same target.
    is_deeply [map { BenchDouble::result($_) } qw(jtag_reset jtag_set_clock jtag_reset)], [-5, 7, -5],
        'results of one call site taken in a row stay apart';
    is BenchDouble::set_result('no_such_function', 1), 0, 'an unknown function is refused';
};

done_testing;
