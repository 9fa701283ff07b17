#!/usr/bin/perl
# Registration: all four modules in one interpreter, each sub under its
# package with the module's source label, in table order, and a second boot
# that registers the same handlers again.
use strict;
use warnings;

use B ();
use FindBin;
use lib "$FindBin::Bin/lib";
use BenchTest qw(instrument_modules all_instrument_subs boot_sub);
use Test::More;

my @load_warnings;
BEGIN {
    local $SIG{__WARN__} = sub { push @load_warnings, @_ };
    require Brenholt_6bd5;
    require Vantrex_JTAG_6bd5;
    require benchrig_test_gpib_pl_6bd5;
    require greet_demo_pl_8d93;
}

my @instrument = all_instrument_subs();

# The sub's XSUB address and the file Perl recorded for it.
sub registered {
    my ($name) = @_;
    no strict 'refs';
    return undef unless defined &$name;
    my $cv = B::svref_2object(\&$name);
    return { xsub => $cv->XSUB, file => $cv->FILE };
}

is_deeply \@load_warnings, [], 'the four modules load side by side without a warning';
is BenchDouble::call_count(), 0, 'loading calls nothing in the instrument library';

subtest 'the modules call the test double' => sub {
    open my $maps, '<', "/proc/$$/maps" or plan skip_all => "no /proc/$$/maps";
    my %mapped = map { /(\S+)$/ ? ($1 => 1) : () } grep m{/libBenchrig_JTAGUSB_GPIB32_PPort\.so$}, <$maps>;
    is_deeply [sort keys %mapped], [$BenchTest::DOUBLE_LIBRARY],
        'the double is the only instrument library mapped';
};

subtest 'each sub is an XSUB under its package, labelled with its module' => sub {
    my @expected = (
        (map { my ($module, $package) = @$_; map { ["${package}::$_", $module] } @instrument } instrument_modules()),
        ['main::greet', 'greet_demo_pl_8d93'],
    );
    for my $row (@expected) {
        my ($name, $label) = @$row;
        my $sub = registered($name);
        ok $sub && $sub->{xsub}, "$name is registered as an XSUB";
        is $sub && $sub->{file}, $label, "... with the source label $label";
    }
};

subtest 'benchrig and greet share main without colliding' => sub {
    my %mine = map { $_ => 1 } 'benchrig_test_gpib_pl_6bd5', 'greet_demo_pl_8d93';
    my @in_main = sort grep {
        my $sub = registered("main::$_");
        $sub && $sub->{xsub} && $mine{ $sub->{file} };
    } keys %main::;
    is_deeply \@in_main, [sort @instrument, 'greet'], 'the two modules put seventeen subs into main';
    BenchDouble::reset();
    main::gpib_write(4, 'main');
    my ($call) = BenchDouble::calls();
    is_deeply [@$call{qw(fn address command)}], ['gpib_write', 4, 'main'],
        'main::gpib_write reaches the library';
};

subtest 'a second boot registers the same handlers again, in table order' => sub {
    for my $module (instrument_modules(), ['greet_demo_pl_8d93' => 'main']) {
        my ($module_name, $package) = @$module;
        my @names = $module_name eq 'greet_demo_pl_8d93'
            ? ('greet')
            : @instrument;
        my %before = map { $_ => registered("${package}::$_") } @names;

        # Perl warns for each sub that a registration replaces, so the
        # warnings list the registrations in the order they are made.
        my @redefined;
        {
            local $SIG{__WARN__} = sub {
                push @redefined, $_[0] =~ /^Subroutine (\S+) redefined/ ? $1 : "other: $_[0]";
            };
            use warnings 'redefine';
            my @returned = boot_sub($module_name)->($module_name, '0.00');
            is_deeply \@returned, [1], "$module_name boots a second time";
        }
        is_deeply \@redefined, [map { "${package}::$_" } @names],
            '... registering in table order (' . @names . ' subs)';
        is_deeply { map { $_ => registered("${package}::$_") } @names }, \%before,
            '... with the same handlers and source label';
    }
};

done_testing;
