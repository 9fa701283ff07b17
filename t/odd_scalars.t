#!/usr/bin/perl
# Scalars that are not plain numbers or strings, at every parameter of every
# sub in each module: dualvars, references and globs, magic variables, the
# flag combinations a shortcut in a conversion could misread, UTF-8 text and
# a one-megabyte command. What the library gets is compared with Perl's own
# conversion of the same value (see ParameterKinds).
use strict;
use warnings;
no warnings 'numeric';    # the odd values convert quietly

use FindBin;
use lib "$FindBin::Bin/lib";
use BenchTest qw(instrument_modules buffer_address);
use ParameterKinds qw(parameters parameters_of_kind reference call_with_argument logged_value);
use Scalar::Util qw(dualvar refaddr);
use Test::More;

use Brenholt_6bd5;
use Vantrex_JTAG_6bd5;
use benchrig_test_gpib_pl_6bd5;

sub code_of {
    my ($package, $sub) = @_;
    no strict 'refs';
    return \&{"${package}::$sub"};
}

# Calls every parameter of every module with the scalar that `make` returns a
# reference to, made afresh for each call, and checks what the library got
# against `expected` (kind, a fresh scalar of the same making).
sub check_every_parameter {
    my ($name, $make, $expected, @kinds) = @_;
    my @parameters = @kinds ? parameters_of_kind(@kinds) : parameters();
    for my $parameter (@parameters) {
        my ($sub, $template, $field, $kind) = @$parameter;
        for my $module (instrument_modules()) {
            my ($module_name, $package) = @$module;
            my $argument = $make->();
            my $want = $expected->($kind, ${ $make->() });
            BenchDouble::reset();
            call_with_argument(code_of($package, $sub), $template, $$argument);
            is logged_value($field), $want, "$name, $module_name $sub $field";
        }
    }
}

use constant BIG => 4294967301;

subtest 'numbers and strings in every form a conversion meets' => sub {
    my $pos_text = '123abc';
    my @forms = (
        # name, a reference to a new scalar of that form
        ['an integer',                        sub { \(my $x = 4294967301) }],
        ['a negative float',                  sub { \(my $x = -2.75) }],
        ['an integer also stringified',       sub { my $x = -4294967297; my $s = "$x"; \$x }],
        ['a float also stringified',          sub { my $x = 1e15 + 0.5; my $s = "$x"; \$x }],
        ['"12abc" after a numeric use',       sub { my $x = '12abc'; my $n = $x + 0; \$x }],
        ['"3.7" after an integer use',        sub { my $x = '3.7'; my $n = int $x; \$x }],
        ['"4294967301" after a numeric use',  sub { my $x = '4294967301'; my $n = $x * 1; \$x }],
        ['a string with blanks',              sub { \(my $x = " 42 ") }],
        ['"1e3"',                             sub { \(my $x = '1e3') }],
        ['"0x1F"',                            sub { \(my $x = '0x1F') }],
        ['"-0"',                              sub { \(my $x = '-0') }],
        ['-0.0',                              sub { \(my $x = -0.0) }],
        ['a UV above the largest IV',         sub { \(my $x = 18446744073709551615) }],
        ['a UV also stringified',             sub { my $x = 18446744073709551614; my $s = "$x"; \$x }],
        ['a read-only integer constant',      sub { \BIG }],
        ['a read-only variable',              sub { my $x = -7; Internals::SvREADONLY($x, 1); \$x }],
        ['a copy-on-write string',            sub { my $o = '4294967301'; my $c = $o; \$c }],
        ['a substr lvalue',                   sub { my $s = 'x4294967301y'; \substr($s, 1, 10) }],
        ['a v-string',                        sub { \(my $x = v49.50.51) }],
        ['a string with pos magic',           sub { my $x = '77abc'; $x =~ /\d/g; \$x }],
        ['a blessed scalar',                  sub { my $x = 99; bless \$x, 'Some::Class'; \$x }],
    );
    # The writable dataout has its own tests in scan_out_in_place.t.
    my @kinds = qw(signed unsigned byte truth string);
    check_every_parameter($_->[0], $_->[1], \&reference, @kinds) for @forms;

    # The argument itself is left as it was: a conversion only reads it.
    for my $form (@forms) {
        my ($name, $make) = @$form;
        my $argument = $make->();
        my $before = [ "$$argument", $$argument + 0 ];
        Brenholt::gpib_write($$argument, $$argument);
        Brenholt::VTXScanSetPin($$argument, $$argument);
        is_deeply [ "$$argument", $$argument + 0 ], $before, "$name: unchanged by the calls";
    }
};

subtest 'dualvars: numbers get the number, strings the string, truth as Perl sees it' => sub {
    my @dualvars = (
        # number part, string part
        [5,              '7abc'],
        [0,              'true text'],
        [3,              ''],
        [-1,             '0'],
        [4294967296 + 3, 'x'],
        [2.5,            '9'],
    );
    for my $parts (@dualvars) {
        my ($number, $string) = @$parts;
        my $make = sub { \(my $x = dualvar($number, $string)) };
        check_every_parameter("dualvar($number, '$string')", $make, sub {
            my ($kind, $value) = @_;
            return reference($kind, $kind =~ /string|writable/ ? $string
                                  : $kind eq 'truth'          ? $value
                                  :                             $number);
        });
    }
};

subtest 'references and globs' => sub {
    my @values = (
        ['a hash reference',    sub { \(my $x = { a => 1 }) }],
        ['a code reference',    sub { \(my $x = sub { }) }],
        ['a blessed reference', sub { \(my $x = bless [], 'Plain::Class') }],
        ['a glob reference',    sub { \(my $x = \*STDOUT) }],
    );
    for my $value (@values) {
        my ($name, $make) = @$value;
        # One reference, made once, so that its address is known.
        my $reference = ${ $make->() };
        check_every_parameter($name, sub { \$reference }, sub {
            my ($kind) = @_;
            return $kind =~ /string|writable/ ? "$reference"
                 : $kind eq 'truth'          ? 1
                 :                             reference($kind, refaddr $reference);
        });
    }
    check_every_parameter('*STDOUT', sub { \(my $x = *STDOUT) }, sub {
        my ($kind, $glob) = @_;
        return $kind =~ /string|writable/ ? '*main::STDOUT' : reference($kind, $glob);
    });
};

subtest 'magic variables' => sub {
    open my $lines, '<', \"one\ntwo\nthree\n" or die;
    1 while <$lines>;
    for my $parameter (parameters_of_kind(qw(signed unsigned byte truth string))) {
        my ($sub, $template, $field, $kind) = @$parameter;
        for my $module (instrument_modules()) {
            my ($module_name, $package) = @$module;
            my $code = code_of($package, $sub);
            my $what = "$module_name $sub $field";
            'at 4294967301 V' =~ /\s(\d+)\s/ or die;
            my %seen;
            BenchDouble::reset();
            call_with_argument($code, $template, $1);
            $seen{'$1'} = [logged_value($field), reference($kind, '4294967301')];
            BenchDouble::reset();
            call_with_argument($code, $template, $&);
            $seen{'$&'} = [logged_value($field), reference($kind, ' 4294967301 ')];
            BenchDouble::reset();
            call_with_argument($code, $template, $.);
            $seen{'$.'} = [logged_value($field), reference($kind, 3)];
            BenchDouble::reset();
            call_with_argument($code, $template, $0);
            $seen{'$0'} = [logged_value($field), reference($kind, "$0")];
            is $seen{$_}[0], $seen{$_}[1], "$what: $_" for sort keys %seen;
        }
    }
    'at 1234 V' =~ /(\d+)/ or die;
    BenchDouble::reset();
    BenchDouble::set_scan_out('01');
    Brenholt::parallel_port_scan(2, 10, 3, '1', $1);
    is logged_value('dataout'), '1234', '$1 as dataout passes the match';
    is $1, '1234', '... and still reads the match afterwards';
};

subtest 'UTF-8 strings pass their bytes as Perl holds them' => sub {
    my @strings = (
        # name, string, bytes the library sees
        ['an upgraded Latin-1 string', do { my $s = "caf\x{e9}"; utf8::upgrade($s); $s }, "caf\xc3\xa9"],
        ['the same string as bytes',   "caf\x{e9}",                                        "caf\xe9"],
        ['wide characters',            "\x{263a}\x{1F600}",                                "\xe2\x98\xba\xf0\x9f\x98\x80"],
        ['upgraded ASCII',             do { my $s = '0101'; utf8::upgrade($s); $s },       '0101'],
    );
    for my $parameter (parameters_of_kind('string')) {
        my ($sub, $template, $field) = @$parameter;
        for my $module (instrument_modules()) {
            my ($module_name, $package) = @$module;
            for my $case (@strings) {
                my ($name, $string, $bytes) = @$case;
                my $argument = $string;
                my $was_utf8 = utf8::is_utf8($argument);
                BenchDouble::reset();
                call_with_argument(code_of($package, $sub), $template, $argument);
                my ($call) = BenchDouble::calls();
                is $call->{$field}, $bytes, "$module_name $sub $field, $name: its bytes";
                is $call->{"${field}_ptr"}, buffer_address($argument), '... in its own buffer';
                is utf8::is_utf8($argument), $was_utf8, '... and it is not downgraded';
            }
        }
    }
};

subtest 'a UTF-8 dataout is written as its bytes, at its length in characters' => sub {
    for my $module (instrument_modules()) {
        my ($module_name, $package) = @$module;
        my $out = "\x{e9}\x{e8}\x{ea}\x{eb}";
        utf8::upgrade($out);
        BenchDouble::reset();
        BenchDouble::set_scan_out('01');
        code_of($package, 'parallel_port_scan')->(2, 10, 3, '1', $out);
        is logged_value('dataout'), "\xe9\xe8\xea\xeb", "$module_name: the library sees one byte a character";
        is $out, "01\x{ea}\x{eb}", '... the scan-out replaces the first characters';
        is length $out, 4, '... which keep their number';
        ok utf8::valid($out), '... in a well-formed string';

        my $wide = "\x{263a}abc";
        BenchDouble::reset();
        my $lived = eval { code_of($package, 'parallel_port_scan')->(2, 10, 3, '1', $wide); 1 };
        ok !$lived, "$module_name: a character above 0xFF in dataout dies";
        like $@, qr/\AWide character in subroutine entry at /, "... with Perl's own message";
        is BenchDouble::call_count(), 0, '... before the library is called';
        is $wide, "\x{263a}abc", '... and leaves the string as it was';
    }
};

subtest 'a one-megabyte command passes whole, with its length' => sub {
    my $command = join '', map { chr(0x20 + $_ % 0x5f) } 1 .. 2**20;
    for my $sub (qw(gpib_write gpib_query)) {
        for my $module (instrument_modules()) {
            my ($module_name, $package) = @$module;
            BenchDouble::reset();
            code_of($package, $sub)->(5, $command);
            my @calls = BenchDouble::calls();
            is scalar @calls, 1, "$module_name $sub: one library call";
            is $calls[0]{length}, 2**20, '... of 1048576 bytes';
            ok $calls[0]{command} eq $command, '... every one of them';
            is $calls[0]{command_ptr}, buffer_address($command), '... from the scalar itself';
        }
    }
};

subtest 'a read-only number where dataout must be written dies' => sub {
    my $read_only = 12345678;
    Internals::SvREADONLY($read_only, 1);
    my @cases = (
        ['a read-only integer variable', sub { $_[0]->(2, 10, 3, '1', $read_only) }],
        ['an integer literal',           sub { $_[0]->(2, 10, 3, '1', 12345678) }],
        ['an integer constant',          sub { $_[0]->(2, 10, 3, '1', BIG) }],
        ['a float literal',              sub { $_[0]->(2, 10, 3, '1', 1.5e9) }],
    );
    for my $module (instrument_modules()) {
        my ($module_name, $package) = @$module;
        for my $case (@cases) {
            my ($name, $call) = @$case;
            BenchDouble::reset();
            BenchDouble::set_scan_out('01');
            my $lived = eval { $call->(code_of($package, 'parallel_port_scan')); 1 };
            ok !$lived, "$module_name, $name: the call dies";
            like $@, qr/\AModification of a read-only value attempted at /, "... with Perl's own message";
            is BenchDouble::call_count(), 0, '... before the library is called';
        }
    }
    is $read_only, 12345678, 'the variable keeps its value';
    is BIG, 4294967301, '... and so does the constant';
};

subtest 'dataout in the forms a shortcut could misjudge' => sub {
    my @forms = (
        # name, a reference to a new dataout, its value after '01' is written
        ['a string with its start cut off', sub { my $x = 'xxabcd'; $x =~ s/^xx//; \$x }, '01cd'],
        ['upgraded ASCII',                  sub { my $x = 'abcd'; utf8::upgrade($x); \$x }, '01cd'],
        ['a string with pos magic',         sub { my $x = 'abcd'; $x =~ /b/g; \$x },        '01cd'],
        ['a dualvar',                       sub { \(my $x = dualvar(9, 'abcd')) },          '01cd'],
        ['a blessed scalar',                sub { my $x = 'abcd'; bless \$x, 'Some::Class'; \$x }, '01cd'],
        ['a substr lvalue (written apart)', sub { my $s = 'abcdef'; \substr($s, 1, 4) },   'bcde'],
    );
    for my $module (instrument_modules()) {
        my ($module_name, $package) = @$module;
        for my $form (@forms) {
            my ($name, $make, $after) = @$form;
            my $out = $make->();
            my $length = length $$out;
            BenchDouble::reset();
            BenchDouble::set_scan_out('01');
            code_of($package, 'parallel_port_scan')->(2, 10, 3, '1', $$out);
            is logged_value('dataout'), reference('string', ${ $make->() }), "$module_name, $name: passed";
            is $$out, $after, "... then holds '$after'";
            is length $$out, $length, '... at its old length';
            is $$out + 0, $after + 0, '... whose number is its new text\'s' if $name eq 'a dualvar';
        }
    }
};

done_testing;
