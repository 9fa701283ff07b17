#!/usr/bin/perl
# What each GPIB sub hands the instrument library: one call, its arguments as
# the library receives them, the command by pointer with its strlen, and the
# library's result ignored.
use strict;
use warnings;

use FindBin;
use lib "$FindBin::Bin/lib";
use BenchTest qw(buffer_address);
use Test::More;

use Brenholt_6bd5;
use Vantrex_JTAG_6bd5;
use benchrig_test_gpib_pl_6bd5;

subtest 'the command passes by pointer, its length counted up to the first NUL' => sub {
    no warnings 'uninitialized';
    my @cases = (
        # name, command, bytes the library sees, length
        ['plain text',           'MEAS:VOLT:DC?', 'MEAS:VOLT:DC?', 13],
        ['NUL as third of five', "AB\0CD",        'AB',            2],
        ['leading NUL',          "\0XYZ",         '',              0],
        ['empty',                '',              '',              0],
        ['number 42',            42,              '42',            2],
        ['undef',                undef,           '',              0],
        ['upgraded string',      "caf\x{e9}",     "caf\xc3\xa9",   5],
        ['every other byte',     join('', map chr, 1 .. 255), join('', map chr, 1 .. 255), 255],
    );
    for my $sub (qw(gpib_write gpib_query)) {
        for my $case (@cases) {
            my ($name, $command, $bytes, $length) = @$case;
            utf8::upgrade($command) if $name eq 'upgraded string';
            BenchDouble::reset();
            no strict 'refs';
            &{"Brenholt::$sub"}(1, $command);
            my @calls = BenchDouble::calls();
            is scalar @calls, 1, "$sub, $name: the library is called";
            is $calls[0]{command}, $bytes, '... with the bytes as Perl holds them';
            is $calls[0]{length}, $length, "... and length $length";
            # An undefined scalar has no buffer of its own: Perl lends a
            # shared empty string.
            next if !defined $command;
            is $calls[0]{command_ptr}, buffer_address($command),
                "... through a pointer into the caller's own scalar";
        }
    }
};

subtest 'the library result is ignored' => sub {
    for my $result (-1, -7, 1024) {
        BenchDouble::reset();
        BenchDouble::set_result($_, $result) or die "unknown function $_"
            for qw(set_debug_gpib set_gpib_timeout gpib_write gpib_read gpib_query);
        BenchDouble::set_reply("reply\0");
        is_deeply [Brenholt::set_debug_gpib(1)], [], "set_debug_gpib returns nothing on $result";
        is_deeply [Brenholt::set_gpib_timeout(1)], [], "set_gpib_timeout returns nothing on $result";
        is_deeply [Brenholt::gpib_write(1, 'X')], [], "gpib_write returns nothing on $result";
        is Brenholt::gpib_read(1), 'reply', "gpib_read returns the reply on $result";
        is Brenholt::gpib_query(1, 'X?'), 'reply', "gpib_query returns the reply on $result";
        is BenchDouble::call_count(), 5, '... one library call each';
    }
};

done_testing;
