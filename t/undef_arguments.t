#!/usr/bin/perl
# Undefined arguments at every parameter of every sub, in each module, one at
# a time and all at once: numbers pass 0, truth values 0, strings the empty
# string; with warnings on, each conversion but a truth value's gives Perl's
# one "Use of uninitialized value" warning, and with warnings off none.
use strict;
use warnings;

use FindBin;
use lib "$FindBin::Bin/lib";
use BenchTest qw(instrument_modules instrument_subs);
use ParameterKinds qw(parameters reference);
use Test::More;

use Brenholt_6bd5;
use Vantrex_JTAG_6bd5;
use benchrig_test_gpib_pl_6bd5;

sub code_of {
    my ($package, $sub) = @_;
    no strict 'refs';
    return \&{"${package}::$sub"};
}

# The warnings a call gives, with warnings on or off where the sub is called.
sub warnings_of {
    my ($loud, $code, @arguments) = @_;
    my @warnings;
    local $SIG{__WARN__} = sub { push @warnings, $_[0] };
    if ($loud) {
        use warnings;
        $code->(@arguments);
    } else {
        no warnings;
        $code->(@arguments);
    }
    return @warnings;
}

my $uninitialized = qr/\AUse of uninitialized value in subroutine entry at \Q$0\E line \d+\.\n\z/;

subtest 'one undefined argument' => sub {
    for my $parameter (parameters()) {
        my ($sub, $template, $field, $kind) = @$parameter;
        for my $module (instrument_modules()) {
            my ($module_name, $package) = @$module;
            for my $loud (1, 0) {
                # Fresh copies, an undefined variable in the slot under test.
                my @arguments = map { $_ eq '*' ? undef : "$_" } @$template;
                BenchDouble::reset();
                my @warnings = warnings_of($loud, code_of($package, $sub), @arguments);
                my @calls = BenchDouble::calls();
                my $what = "$module_name $sub $field, warnings " . ($loud ? 'on' : 'off');
                is_deeply [map { $_->{$field} } @calls], [reference($kind, undef)],
                    "$what: one call, passing " . reference($kind, undef);
                my $expected = $loud && $kind ne 'truth' ? 1 : 0;
                is scalar @warnings, $expected, "... with $expected warnings";
                like $_, $uninitialized, "... Perl's own" for @warnings;
            }
        }
    }
};

subtest 'every argument undefined' => sub {
    my %kinds;
    push @{ $kinds{ $_->[0] } }, $_->[3] for parameters();
    for my $entry (instrument_subs()) {
        my ($sub) = @$entry;
        my @kinds = @{ $kinds{$sub} // [] };
        for my $module (instrument_modules()) {
            my ($module_name, $package) = @$module;
            my @arguments = (undef) x @kinds;
            BenchDouble::reset();
            my @warnings = warnings_of(1, code_of($package, $sub), @arguments);
            is BenchDouble::call_count(), 1, "$module_name $sub: the library is called";
            my $expected = grep { $_ ne 'truth' } @kinds;
            is scalar(grep { /$uninitialized/ } @warnings), scalar @warnings, '... warning only of undef';
            is scalar @warnings, $expected, "... once for each of its $expected non-truth parameters";
        }
    }
};

subtest 'the undef constant: a value like any other, but not a writable dataout' => sub {
    for my $module (instrument_modules()) {
        my ($module_name, $package) = @$module;
        no warnings 'uninitialized';
        BenchDouble::reset();
        code_of($package, 'gpib_write')->(undef, undef);
        my ($call) = BenchDouble::calls();
        is_deeply [@$call{qw(address command length)}], [0, '', 0], "$module_name: gpib_write(undef, undef)";
        BenchDouble::reset();
        my $lived = eval { code_of($package, 'parallel_port_scan')->(2, 10, 3, '1', undef); 1 };
        ok !$lived, "$module_name: parallel_port_scan with the constant undef as dataout dies";
        like $@, qr/\AModification of a read-only value attempted at /, '... as a write to it would';
        is BenchDouble::call_count(), 0, '... before the library is called';
    }
};

done_testing;
