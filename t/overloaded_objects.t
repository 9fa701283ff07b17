#!/usr/bin/perl
# Overloaded objects at every parameter of every sub, in each module: each
# conversion runs the object's own conversion (0+, "" or bool, or what
# Perl's fallback rules put in their place) as Perl's own conversion of the
# same value does, as often; one that dies leaves the library uncalled and
# leaks nothing.
use strict;
use warnings;

use FindBin;
use lib "$FindBin::Bin/lib";
use BenchTest qw(instrument_modules);
use ParameterKinds qw(parameters reference call_with_argument logged_value);
use Scalar::Util qw(weaken);
use Test::More;

use Brenholt_6bd5;
use Vantrex_JTAG_6bd5;
use benchrig_test_gpib_pl_6bd5;

our %conversions;    # by the class of the object converted

# Classes with some conversions overloaded, each counting its calls.
package NumberOnly   { use overload '0+' => sub { $main::conversions{ref $_[0]}++; 4294967301 } }
package TextOnly     { use overload '""' => sub { $main::conversions{ref $_[0]}++; '12abc' } }
package TruthOnly    { use overload 'bool' => sub { $main::conversions{ref $_[0]}++; 0 } }
package AllThree {
    use overload
        '0+'   => sub { $main::conversions{ref $_[0]}++; -3.5 },
        '""'   => sub { $main::conversions{ref $_[0]}++; "text\x{263a}" },
        'bool' => sub { $main::conversions{ref $_[0]}++; '' };
}
package TextNoFallback {
    use overload '""' => sub { $main::conversions{ref $_[0]}++; '77' }, fallback => 0;
}
package NumberFallback {
    use overload '0+' => sub { $main::conversions{ref $_[0]}++; 255.5 }, fallback => 1;
}
package NoConversion { use overload '+' => sub { 1 } }
package ReturnsObject {
    use overload '""' => sub { $main::conversions{ref $_[0]}++; bless {}, 'NumberOnly' };
}

package Refusing {
    use overload
        '0+'   => sub { die "no number\n" },
        '""'   => sub { die "no text\n" },
        'bool' => sub { die "no truth\n" };
}

package main;

sub code_of {
    my ($package, $sub) = @_;
    no strict 'refs';
    return \&{"${package}::$sub"};
}

subtest 'each conversion is what Perl itself makes of the object' => sub {
    no warnings 'numeric';
    for my $class (qw(NumberOnly TextOnly TruthOnly AllThree TextNoFallback NumberFallback
                      NoConversion ReturnsObject)) {
        for my $parameter (parameters()) {
            my ($sub, $template, $field, $kind) = @$parameter;
            for my $module (instrument_modules()) {
                my ($module_name, $package) = @$module;
                my $object = bless {}, $class;
                my $what = "$class, $module_name $sub $field";
                %conversions = ();
                my $expected = eval { reference($kind, $object) };
                my $perl_error = $@;
                my %by_perl = %conversions;
                %conversions = ();
                BenchDouble::reset();
                my $lived = eval { call_with_argument(code_of($package, $sub), $template, $object); 1 };
                if (defined $expected) {
                    ok $lived, "$what: converts" or diag $@;
                    is logged_value($field), $expected, "... as Perl does";
                    is_deeply \%conversions, \%by_perl, '... running the same overloads';
                } else {
                    ok !$lived, "$what: dies as Perl does";
                    is $@ =~ s/ at .*//sr, $perl_error =~ s/ at .*//sr, "... with Perl's message";
                    is BenchDouble::call_count(), 0, '... without calling the library';
                }
            }
        }
    }
};

subtest 'a few outcomes spelled out' => sub {
    my @cases = (
        # sub, arguments, field, what the library gets
        [gpib_write    => [bless({}, 'NumberOnly'), 'X'],      address => 5],
        [gpib_write    => [5, bless({}, 'NumberOnly')],        command => '4294967301'],
        [gpib_write    => [bless({}, 'TextOnly'), 'X'],        address => 12],
        [VTXScanSetPin => [1, bless({}, 'TruthOnly')],         level   => 0],
        [VTXScanSetPin => [1, bless({}, 'TextOnly')],          level   => 1],
        [gpib_write    => [bless({}, 'AllThree'), 'X'],        address => -3],
        [gpib_write    => [5, bless({}, 'AllThree')],          command => "text\xe2\x98\xba"],
        [VTXScanSetPin => [1, bless({}, 'AllThree')],          level   => 0],
        [write_parallel_port => [1, bless({}, 'NumberFallback')], value => 255],
    );
    no warnings 'numeric';
    for my $case (@cases) {
        my ($sub, $arguments, $field, $expected) = @$case;
        BenchDouble::reset();
        code_of('Brenholt', $sub)->(@$arguments);
        is logged_value($field), $expected, "$sub gets $field $expected from " . ref $arguments->[-1];
    }
};

subtest 'an overload that dies: no library call, nothing leaked, the next call works' => sub {
    my %message = (signed => "no number\n", unsigned => "no number\n", byte => "no number\n",
                   truth => "no truth\n", string => "no text\n", writable => "no text\n");
    for my $parameter (parameters()) {
        my ($sub, $template, $field, $kind) = @$parameter;
        for my $module (instrument_modules()) {
            my ($module_name, $package) = @$module;
            my $code = code_of($package, $sub);
            my $weak;
            BenchDouble::reset();
            {
                my $object = bless {}, 'Refusing';
                $weak = $object;
                weaken $weak;
                my $lived = eval { call_with_argument($code, $template, $object); 1 };
                ok !$lived, "$module_name $sub $field: the call dies";
                is $@, $message{$kind}, '... with the overload\'s own error';
            }
            is BenchDouble::call_count(), 0, '... without calling the library';
            ok !defined $weak, '... and the object is freed';
            my $plain = 1;
            call_with_argument($code, $template, $plain);
            is BenchDouble::call_count(), 1, '... the next call reaches the library';
        }
    }
};

done_testing;
