#!/usr/bin/perl
# What each GPIB sub hands the instrument library: one call, its arguments as
# the library receives them, the command by pointer with its strlen, and the
# library's result ignored.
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
            set_debug_gpib set_gpib_timeout gpib_write gpib_read gpib_query);

        my @cases = (
            [sub { $sub{set_debug_gpib}->(3) },
             {fn => 'set_debug_gpib', level => 3, result => 0}],
            [sub { $sub{set_gpib_timeout}->(-250) },
             {fn => 'set_gpib_timeout', timeout_ms => -250, result => 0}],
            [sub { $sub{gpib_write}->(5, 'VOLT 3.3') },
             {fn => 'gpib_write', address => 5, command => 'VOLT 3.3', length => 8, result => 0}],
            [sub { $sub{gpib_read}->(22) },
             {fn => 'gpib_read', address => 22, result => 0}],
            [sub { $sub{gpib_query}->(30, '*IDN?') },
             {fn => 'gpib_query', address => 30, command => '*IDN?', length => 5, result => 0}],
        );
        for my $case (@cases) {
            my ($code, $expected) = @$case;
            is_deeply only_call($code), $expected, "$module_name $expected->{fn}";
        }
    }
};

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

# An argument that records when it is converted, and to what.
our @order;
package Ordered {
    use overload
        '0+' => sub { push @order, "$_[0]{name} as number"; 7 },
        '""' => sub { push @order, "$_[0]{name} as string"; 'CMD' };
}

subtest 'the address is converted before the command' => sub {
    for my $sub (qw(gpib_write gpib_query)) {
        @order = ();
        BenchDouble::reset();
        no strict 'refs';
        &{"Brenholt::$sub"}(bless({name => 'address'}, 'Ordered'), bless({name => 'command'}, 'Ordered'));
        is_deeply \@order, ['address as number', 'command as string'], "$sub converts in order";
        my ($call) = BenchDouble::calls();
        is_deeply [@$call{qw(address command length)}], [7, 'CMD', 3], '... and passes both';
    }
};

done_testing;
