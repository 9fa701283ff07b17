#!/usr/bin/perl
# How the parallel-port scan leaves its scan-out in the caller's own dataout
# string: in place, at its old length, without set-magic, never in a
# read-only value or in another variable that shared the string's buffer.
use strict;
use warnings;

use B ();
use FindBin;
use lib "$FindBin::Bin/lib";
use BenchTest qw(buffer_address);
use Test::More;

use Brenholt_6bd5;
use Vantrex_JTAG_6bd5;
use benchrig_test_gpib_pl_6bd5;

sub is_cow { B::svref_2object(\$_[0])->FLAGS & B::SVf_IsCOW() ? 1 : 0 }

subtest 'the scan-out lands in dataout in place, at its old length' => sub {
    my @cases = (
        # name, dataout before, bytes the library writes, dataout after
        ['over the whole string', '0000',     '1011',     '1011'],
        ['over its start',        'abcdefgh', '01',       '01cdefgh'],
        ['nothing written',       'xyz',      '',         'xyz'],
        ['cut at the old length', 'ab',       '0110',     '01'],
        ['empty dataout',         '',         '1',        ''],
    );
    for my $case (@cases) {
        my ($name, $before, $written, $after) = @$case;
        my $out = "$before";
        BenchDouble::reset();
        BenchDouble::set_scan_out($written);
        BenchDouble::set_result('parallel_port_scan', 42);
        my $address = buffer_address($out);
        my @returned = Brenholt::parallel_port_scan(2, 10, 3, '1', $out);
        is_deeply \@returned, [42], "$name: the sub returns the library's integer alone";
        is $out, $after, "... dataout holds '$after'";
        is length $out, length $before, '... at its old length';
        my ($call) = BenchDouble::calls();
        is $call->{dataout_ptr}, $address, "... through a pointer into the caller's own buffer";
        is buffer_address($out), $address, '... which stays where it was';
    }

    my $datain = '1100';
    my $out = 'abcd';
    BenchDouble::reset();
    BenchDouble::set_scan_out('01');
    Brenholt::parallel_port_scan(2, 10, 3, $datain, $out);
    my ($call) = BenchDouble::calls();
    is $call->{datain_ptr}, buffer_address($datain), "datain too is the caller's own buffer";
    is $datain, '1100', '... and is left as it was';
};

subtest 'a number in dataout becomes the string written over it' => sub {
    my $out = 1111;
    my $before = $out + 0;    # now a number and its text, as after any use as a number
    BenchDouble::reset();
    BenchDouble::set_scan_out('01');
    Brenholt::parallel_port_scan(2, 10, 3, '1', $out);
    my ($call) = BenchDouble::calls();
    is $call->{dataout}, '1111', 'the library sees the number as text';
    is $out, '0111', 'the scan-out shows in the string';
    is $out + 0, 111, '... and in its numeric value, not the stale 1111';
};

package Counted {
    sub TIESCALAR { my ($class, $value) = @_; bless { value => $value, fetch => 0, store => 0 }, $class }
    sub FETCH { $_[0]{fetch}++; $_[0]{value} }
    sub STORE { $_[0]{store}++; $_[0]{value} = $_[1] }
}

subtest 'no set-magic: a tied dataout is fetched once and never stored' => sub {
    tie my $out, 'Counted', 'zzzz';
    BenchDouble::reset();
    BenchDouble::set_scan_out('10');
    Brenholt::parallel_port_scan(2, 10, 3, '1', $out);
    my $tie = tied $out;
    is $tie->{fetch}, 1, 'FETCH runs once, for the conversion';
    is $tie->{store}, 0, 'STORE never runs';
    my ($call) = BenchDouble::calls();
    is $call->{dataout}, 'zzzz', 'the library gets the fetched value';
};

subtest 'a read-only dataout dies before the library is called' => sub {
    my $read_only = 'abcd';
    Internals::SvREADONLY($read_only, 1);
    my @cases = (
        ['a literal string', sub { Brenholt::parallel_port_scan(2, 10, 3, '1', 'abcd') }],
        ['a read-only variable', sub { Brenholt::parallel_port_scan(2, 10, 3, '1', $read_only) }],
        ['a constant', sub { Vantrex_JTAG::parallel_port_scan(2, 10, 3, '1', __PACKAGE__) }],
        ['a loop alias of a literal', sub { main::parallel_port_scan(2, 10, 3, '1', $_) for 'abcd' }],
    );
    for my $case (@cases) {
        my ($name, $code) = @$case;
        BenchDouble::reset();
        BenchDouble::set_scan_out('01');
        my $lived = eval { $code->(); 1 };
        ok !$lived, "$name: the call dies";
        like $@, qr/\AModification of a read-only value attempted at \Q$0\E line \d+\.\n\z/,
            "... with Perl's own message";
        is BenchDouble::call_count(), 0, '... without calling the library';
    }
    is $read_only, 'abcd', 'the read-only variable is unchanged';
    is __PACKAGE__, 'main', 'and so is the constant';
};

subtest 'a buffer shared between copies is unshared first' => sub {
    my $original = 'x' x 8;
    my $copy = $original;
    ok is_cow($copy), 'the copy shares the original buffer' or diag 'copy-on-write is off';
    BenchDouble::reset();
    BenchDouble::set_scan_out('01');
    Brenholt::parallel_port_scan(2, 10, 3, '1', $copy);
    is $copy, '01xxxxxx', 'the copy gets the scan-out';
    is $original, 'x' x 8, '... the original keeps its bytes';
    my ($call) = BenchDouble::calls();
    is $call->{dataout_ptr}, buffer_address($copy), '... the library wrote into the copy alone';

    # A literal assigned to a variable shares the constant's buffer: a write
    # into it in place must not change what the next run of the line gets.
    my @seen;
    for my $run (1 .. 2) {
        my $out = '00000000';
        BenchDouble::reset();
        BenchDouble::set_scan_out('11');
        Brenholt::parallel_port_scan(2, 10, 3, '1', $out);
        my ($scan) = BenchDouble::calls();
        push @seen, $scan->{dataout};
        is $out, '11000000', "run $run: the variable gets the scan-out";
    }
    is_deeply \@seen, ['00000000', '00000000'], 'the literal is the same on every run';
};

package Stringy {
    use overload '""' => sub { 'abcd' };
}

subtest 'a dataout without a string of its own: the write is lost, harmlessly' => sub {
    my $object = bless {}, 'Stringy';
    my $reference = [1];
    my @seen;
    for my $run (1 .. 2) {
        BenchDouble::reset();
        BenchDouble::set_scan_out('01');
        Brenholt::parallel_port_scan(2, 10, 3, '1', $object);
        Brenholt::parallel_port_scan(2, 10, 3, '1', $reference);
        push @seen, map { $_->{dataout} } BenchDouble::calls();
    }
    is $seen[0], 'abcd', 'an overloaded object passes its text';
    is_deeply [@seen[0, 2]], ['abcd', 'abcd'], '... and the constant behind that text is untouched';
    like $seen[1], qr/\AARRAY\(0x[0-9a-f]+\)\z/, 'a reference passes its text';
    is "$object", 'abcd', 'the object still stringifies as before';
    is_deeply $reference, [1], '... and the reference is still a reference';
};

done_testing;
