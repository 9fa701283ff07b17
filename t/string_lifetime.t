#!/usr/bin/perl
# A string argument lends the library its scalar's own buffer. Converting a
# later argument can run Perl code (a tie's FETCH, an overload, a warning
# handler) that assigns to that earlier scalar and so moves or frees its
# buffer: the library must then get the scalar's text as it stands when the
# library is called, never the freed buffer.
use strict;
use warnings;

use FindBin;
use lib "$FindBin::Bin/lib";
use BenchTest qw(buffer_address);
use Test::More;

use Brenholt_6bd5;

our $datain;
our $change;

package Changer {
    sub TIESCALAR { bless {}, $_[0] }
    sub FETCH { $change->(); 'zzzz' }
    sub STORE { }
}

package ChangingText {
    use overload '""' => sub { $change->(); 'zzzz' };
}

package main;

my $long = '01' x 500;

# What the later argument's code does to datain, and the text the library
# must then see in it.
my @changes = (
    ['a longer string, in a new buffer', sub { undef $datain; $datain = $long }, $long],
    ['a number',                          sub { $datain = 42 },                  '42'],
    ['undef',                             sub { undef $datain },                 ''],
    ['a reference',                       sub { $datain = [] },                  qr/\AARRAY\(0x[0-9a-f]+\)\z/],
);

# How the code runs while dataout is converted.
my @triggers = (
    ["dataout's FETCH", sub { tie my $out, 'Changer'; Brenholt::parallel_port_scan(2, 10, 3, $datain, $out) }],
    ["dataout's overloaded text", sub {
        Brenholt::parallel_port_scan(2, 10, 3, $datain, bless {}, 'ChangingText');
    }],
    ['a warning handler for an undefined dataout', sub {
        local $SIG{__WARN__} = sub { $change->() };
        my $out;
        Brenholt::parallel_port_scan(2, 10, 3, $datain, $out);
    }],
);

for my $trigger (@triggers) {
    my ($how, $call) = @$trigger;
    for my $case (@changes) {
        my ($what, $code, $expected) = @$case;
        $datain = '1' x 40;
        $change = $code;
        BenchDouble::reset();
        $call->();
        my @calls = BenchDouble::calls();
        is scalar @calls, 1, "$how turns datain into $what: one library call";
        if (ref $expected) {
            like $calls[0]{datain}, $expected, '... with datain as it now stands';
        } else {
            is $calls[0]{datain}, $expected, '... with datain as it now stands';
        }
        is $calls[0]{datain_ptr}, buffer_address($datain), "... in the scalar's present buffer"
            if defined $datain && !ref $datain;
    }
}

subtest 'untouched, datain is still lent as it was converted' => sub {
    $datain = '1011';
    $change = sub { };
    my $address = buffer_address($datain);
    BenchDouble::reset();
    tie my $out, 'Changer';
    Brenholt::parallel_port_scan(2, 10, 3, $datain, $out);
    my ($call) = BenchDouble::calls();
    is $call->{datain}, '1011', 'the same text';
    is $call->{datain_ptr}, $address, '... through the same pointer';
};

done_testing;
