#!/usr/bin/perl
# What `use <module> LIST` puts into the caller's package: nothing without a
# list, each named sub (from the package that holds the subs) and result
# code (from the module's own package) as the very same sub, groups by tag,
# and a clear death, exporting nothing, for any name the module lacks.
use strict;
use warnings;

use FindBin;
use lib "$FindBin::Bin/lib";
use BenchTest qw(instrument_modules all_instrument_subs only_call);
use Test::More;

use Brenholt_6bd5;
use Vantrex_JTAG_6bd5;
use benchrig_test_gpib_pl_6bd5;

my @subs = all_instrument_subs();

# Each test gets a package of its own, so nothing one exports is seen by
# another.
my $packages = 0;
sub fresh_package { return 'ImportsTest::P' . ++$packages }

# Imports LIST into a fresh package through a real `use`, compiled there;
# returns the package and what the use died with ('' if it did not).
sub use_in_fresh_package {
    my ($module, @list) = @_;
    my $package = fresh_package();
    my $quoted = join ', ', map { "'$_'" } @list;
    my $ok = eval "package $package; use $module ($quoted); 1";
    return ($package, $ok ? '' : $@);
}

# The names of the subs defined in a package.
sub subs_in {
    my ($package) = @_;
    no strict 'refs';
    return sort grep { defined &{"${package}::$_"} } keys %{"${package}::"};
}

sub result_names {
    my ($module) = @_;
    no strict 'refs';
    return sort grep { /^BENCHRIG_/ && defined &{"${module}::$_"} } keys %{"${module}::"};
}

for my $row (instrument_modules()) {
    my ($module, $package) = @$row;
    my @results = result_names($module);

    subtest "$module: without a list nothing is exported" => sub {
        my ($into, $error) = use_in_fresh_package($module);
        is $error, '', 'use with no list';
        is_deeply [subs_in($into)], [], '... defines nothing in the caller';
        no strict 'refs';
        ok defined &{"${package}::gpib_query"}, "${package}::gpib_query is there to call";
        ok !defined &{"${module}::gpib_query"}, "${module}::gpib_query is not: the subs are in $package";
    };

    subtest "$module: a named sub is the registered one, and reaches the library" => sub {
        for my $sub (@subs) {
            my ($into, $error) = use_in_fresh_package($module, $sub);
            is $error, '', "use $module qw($sub)";
            is_deeply [subs_in($into)], [$sub], '... exports that sub alone';
            no strict 'refs';
            is \&{"${into}::$sub"}, \&{"${package}::$sub"}, "... as ${package}::$sub itself";
        }
        my ($into) = use_in_fresh_package($module, '&gpib_write');
        no strict 'refs';
        is \&{"${into}::gpib_write"}, \&{"${package}::gpib_write"}, 'a leading & names the same sub';
        my $call = only_call(sub { &{"${into}::gpib_write"}(4, 'imported') });
        is_deeply [@{$call}{qw(fn address command)}], ['gpib_write', 4, 'imported'],
            'the imported gpib_write makes its one library call';
    };

    subtest "$module: a named result code is the module's constant, folded at compile time" => sub {
        ok scalar @results, 'the module has result codes (t/result_codes.t checks them against the header)';
        for my $name (@results) {
            my ($into, $error) = use_in_fresh_package($module, $name);
            is $error, '', "use $module qw($name)";
            no strict 'refs';
            is \&{"${into}::$name"}, \&{"${module}::$name"}, "... is ${module}::$name itself";
        }
        # A bareword constant compares under strict only if it was imported
        # at compile time with an empty prototype.
        my $package_name = fresh_package();
        my $compared = eval qq{
            package $package_name;
            use strict;
            use $module qw(BENCHRIG_E_BAD_PIN BENCHRIG_OK);
            [BENCHRIG_E_BAD_PIN == -9, BENCHRIG_OK + 1];
        };
        is_deeply $compared, [1, 1], 'imported constants are barewords in expressions' or diag $@;
    };

    subtest "$module: tags name groups" => sub {
        my %expected = (
            ':subs'    => [sort @subs],
            ':results' => [@results],
            ':all'     => [sort @subs, @results],
        );
        for my $tag (sort keys %expected) {
            my ($into, $error) = use_in_fresh_package($module, $tag);
            is $error, '', "use $module qw($tag)";
            is_deeply [subs_in($into)], $expected{$tag}, "... exports exactly its group";
        }
        my ($into) = use_in_fresh_package($module, ':subs', 'gpib_query', 'BENCHRIG_OK', ':subs');
        is_deeply [subs_in($into)], [sort @subs, 'BENCHRIG_OK'], 'names and tags mix, repeats are harmless';
    };

    subtest "$module: a name it lacks dies at the use line, exporting nothing" => sub {
        my @unknown = (
            'gpib_qeury',             # a misspelt sub
            'greet',                  # another module's sub in main
            'BENCHRIG_E_NO_SUCH',     # a result code the header lacks
            'BENCHRIG_GPIB_MAX_ADDRESS',  # a constant of the header, not a result code
            'import', 'VERSION',      # the module's own subs, not exports
            ':none', ':ALL', 'all',   # tags are lower case and need the colon
            '$VERSION', '&', '',
            "${package}::gpib_query",
        );
        for my $name (@unknown) {
            my ($into, $error) = use_in_fresh_package($module, 'gpib_read', $name);
            like $error,
                qr/\A"\Q$name\E" is not exported by the \Q$module\E module\nCan't continue after import errors at \(eval \d+\) line 1\.\n/,
                "'$name' dies naming it, at the line of the use";
            is_deeply [subs_in($into)], [], '... and exports nothing, not even the good name before it';
        }
        my ($into, $error) = use_in_fresh_package($module, 'gpib_qeury', 'jtag_rest');
        like $error, qr/\A"gpib_qeury" is not exported .*\n"jtag_rest" is not exported .*\nCan't continue/,
            'every bad name of a list is named';
    };

    subtest "$module: importing warns of nothing it need not" => sub {
        my @warnings;
        local $SIG{__WARN__} = sub { push @warnings, @_ };
        my $into = fresh_package();
        eval "package $into; use $module qw(:all); use $module qw(:all gpib_query); 1" or die $@;
        is_deeply \@warnings, [], 'importing the same names twice';
        if ($package eq 'main') {
            eval "package main; use $module qw(:all); 1" or die $@;
            is_deeply \@warnings, [], 'importing into main, where the subs already are';
        }
    };
}

done_testing();
