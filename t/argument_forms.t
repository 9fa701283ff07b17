#!/usr/bin/perl
# Every form a Perl argument can take reaches the library as Perl's own
# conversion makes it: the plain forms that the subs read directly (an
# integer, a string of its own) and the ones they hand to Perl (magic, ties,
# overloading, floats, numeric strings, dualvars). Integer results land in
# whatever target the call has, plain, new or tainted.
use strict;
use warnings;
no warnings qw(numeric uninitialized);

use B ();
use FindBin;
use lib "$FindBin::Bin/lib";
use BenchTest qw(instrument_modules);
use Scalar::Util qw(dualvar);
use Test::More;

use Brenholt_6bd5;
use Vantrex_JTAG_6bd5;
use benchrig_test_gpib_pl_6bd5;

# A tied scalar that gives its values in turn, the last one from then on.
package Sequence {
    sub TIESCALAR { my ($class, @values) = @_; bless [@values], $class }
    sub FETCH { my ($self) = @_; @$self > 1 ? shift @$self : $self->[0] }
    sub STORE { }
}

package Overloaded {
    use overload '0+' => sub { 12 }, '""' => sub { 'twelve' }, fallback => 1;
    sub new { bless {}, shift }
}

# [form, code that calls $call with the argument (an alias, so that magic
#  stays on it), what the signed, unsigned and string parameters receive]
my @forms = (
    ['plain integer', sub { my $v = 888; $_[0]->($v) }, 888, 888, '888'],
    ['negative integer', sub { my $v = -2; $_[0]->($v) }, -2, 4294967294, '-2'],
    ['unsigned beyond 63 bits', sub { my $v = 18446744073709551615; $_[0]->($v) },
        -1, 4294967295, '18446744073709551615'],
    ['integer that was read as a string', sub { my $v = 17; my $s = "$v"; $_[0]->($v) },
        17, 17, '17'],
    ['string that was read as a number', sub { my $v = '23'; my $n = $v + 0; $_[0]->($v) },
        23, 23, '23'],
    ['float', sub { my $v = 3.9; $_[0]->($v) }, 3, 3, '3.9'],
    ['numeric string', sub { my $v = '42'; $_[0]->($v) }, 42, 42, '42'],
    ['dualvar', sub { my $v = dualvar(5, 'seven'); $_[0]->($v) }, 5, 5, 'seven'],
    ['tied, holding a stale integer', sub {
        tie my $v, 'Sequence', 7, 9;
        my $seen = $v + 0;    # FETCH gives 7, which stays in the scalar
        $_[0]->($v);
    }, 9, 9, '9'],
    ['tied, holding a stale string', sub {
        tie my $v, 'Sequence', 'seven', '19';
        my $seen = "$v";    # FETCH gives 'seven', which stays in the scalar
        $_[0]->($v);
    }, 19, 19, '19'],
    ['capture variable (get-magic)', sub { 'x41y' =~ /(\d+)/; $_[0]->($1) }, 41, 41, '41'],
    ['overloaded object', sub { my $v = Overloaded->new; $_[0]->($v) }, 12, 12, 'twelve'],
    ['undef', sub { my $v; $_[0]->($v) }, 0, 0, ''],
);

# [parameter kind, sub, the arguments before and after the one under test,
#  logged field, index of the expected value in a form's row]
my @parameters = (
    ['signed integer', 'set_gpib_timeout',    [], [], 'timeout_ms', 2],
    ['unsigned',       'read_parallel_port',  [], [], 'address',    3],
    ['unsigned 8-bit', 'write_parallel_port', [1], [], 'value',     3],
    ['string',         'gpib_write',          [5], [], 'command',   4],
    ['signed integer', 'parallel_port_scan',  [2, 10], ['1', 'out'], 'clk_pin', 2],
    ['string',         'parallel_port_scan',  [2, 10, 3], ['out'], 'datain', 4],
);

for my $parameter (@parameters) {
    my ($kind, $sub, $before, $after, $field, $index) = @$parameter;
    subtest "$kind ($sub $field)" => sub {
        for my $module (instrument_modules()) {
            my ($module_name, $package) = @$module;
            no strict 'refs';
            my $code = \&{"${package}::$sub"};
            for my $form (@forms) {
                my ($name, $make) = @$form;
                my $expected = $form->[$index];
                $expected &= 0xFF if $kind eq 'unsigned 8-bit';
                my @after = map {"$_"} @$after;    # a fresh dataout each time
                BenchDouble::reset();
                $make->(sub { $code->(@$before, $_[0], @after) });
                my @calls = BenchDouble::calls();
                is_deeply [map { $_->{$field} } @calls], [$expected],
                    "$module_name: $name reaches the library as '$expected'";
            }
        }
    };
}

sub flags_of { B::svref_2object(\$_[0])->FLAGS }

subtest 'dataout: a plain string of its own is written in place as it is' => sub {
    my $out = join '', map { 'x' } 1 .. 4;    # made at run time: no shared buffer
    my $flags = flags_of($out);
    ok !($flags & (B::SVf_IsCOW() | B::SVf_IOK() | B::SVf_NOK() | B::SVs_GMG())),
        'the string has no shared buffer, number or magic';
    BenchDouble::reset();
    BenchDouble::set_scan_out('10');
    Brenholt::parallel_port_scan(2, 10, 3, '1', $out);
    is $out, '10xx', 'the scan-out is in dataout';
    is $out + 0, 10, '... and in its numeric value';
    is flags_of($out) & (B::SVf_POK() | B::SVf_IOK() | B::SVf_NOK()), B::SVf_POK(),
        '... which is still a string alone';
};

# A tie whose FETCH is an integer-result sub: Perl calls it without an op
# target of its own, so the sub makes a new scalar for the result.
package ResultTie {
    sub TIESCALAR { bless {}, shift }
}

subtest 'integer results: the op target, a new scalar, a tainted one' => sub {
    for my $module (instrument_modules()) {
        my ($module_name, $package) = @$module;
        no strict 'refs';
        BenchDouble::reset();
        BenchDouble::set_result('read_parallel_port', -4);
        is &{"${package}::read_parallel_port"}(0x378), -4, "$module_name: into the op's target";

        no warnings qw(once redefine);
        *ResultTie::FETCH = \&{"${package}::read_parallel_port"};
        tie my $fetched, 'ResultTie';
        for my $result (-9, 2147483647, -2147483648) {
            BenchDouble::set_result('read_parallel_port', $result);
            is $fetched, $result, "$module_name: $result into a new scalar";
        }
    }

    # Under taint checks a result computed from a tainted argument is tainted,
    # as Perl's own setter leaves it, and the next untainted one is clean. The
    # first call leaves the call's target a bare integer, as a plain target
    # is once it has been used.
    my $code = <<'CODE';
use Scalar::Util qw(tainted);
use Brenholt_6bd5;
require BenchDouble;
BenchDouble::set_result('read_parallel_port', 7);
my @seen;
for my $argument ('888', substr($ENV{PATH}, 0, 0) . '888', '888') {
    my $result = Brenholt::read_parallel_port($argument);
    push @seen, $result . ':' . (tainted($result) ? 'tainted' : 'clean');
}
print join(',', @seen), "\n";
CODE
    open my $child, '-|', $^X, '-T', (map { "-I$_" } grep { !ref } @INC), '-e', $code
        or die "cannot run $^X: $!\n";
    my $seen = <$child>;
    close $child;
    is $?, 0, 'a perl with taint checks runs the sub';
    is $seen, "7:clean,7:tainted,7:clean\n", 'a tainted argument taints the result, a clean one does not';
};

done_testing;
