#!/usr/bin/perl
# The boot entry's version check, driven directly: every case runs in a
# fresh child that sets the package variables, boots the module's shared
# library with chosen arguments and reports what it found afterwards.
#
# Nothing in this file names a version variable literally: a mention would
# create it when the file is compiled, and whether it exists is part of what
# is checked.
use strict;
use warnings;

use FindBin;
use lib "$FindBin::Bin/lib";
use BenchTest qw(boot_sub in_child all_instrument_subs);
use Test::More;

my @instrument = all_instrument_subs();
my %subs_of = (
    Brenholt_6bd5              => ['Brenholt',     @instrument],
    Vantrex_JTAG_6bd5          => ['Vantrex_JTAG', @instrument],
    benchrig_test_gpib_pl_6bd5 => ['main',         @instrument],
    greet_demo_pl_8d93         => ['main',         'greet'],
);

# A child boots $module after setting the variables in %$vars ("Pkg::NAME"
# => value; an undef value makes the variable exist undefined), passing
# @$args. It reports what the boot returned or the message it died with,
# which of the module's subs exist, and which version variables exist.
sub boot_case {
    my ($module, $vars, $args) = @_;
    my $outcome = in_child(sub {
        no strict 'refs';
        ${$_} = $vars->{$_} for sort keys %$vars;
        my $boot = boot_sub($module);
        no warnings 'uninitialized';    # an undefined version is stringified
        my @returned = eval { $boot->(@$args) };
        my ($package, @names) = @{ $subs_of{$module} };
        my %exists;
        for my $checked ($args->[0] // (), 'Brenholt_6bd5') {
            my $stash = \%{"${checked}::"};
            $exists{"${checked}::$_"} = exists $stash->{$_} ? 1 : 0 for qw(XS_VERSION VERSION);
        }
        return {
            returned => [@returned],
            error    => $@,
            subs     => [grep { defined &{"${package}::$_"} } @names],
            exists   => \%exists,
        };
    });
    die "the child failed: $outcome->{error}" if exists $outcome->{error};
    return $outcome->{value};
}

# The croak message with Perl's location suffix.
sub version_message {
    my ($text) = @_;
    return qr/\A\Q$text\E at \S+ line \d+\.\n\z/;
}

my $B = 'Brenholt_6bd5';

subtest 'loads' => sub {
    my @cases = (
        ['no version variable at all', {}, [$B]],
        ['XS_VERSION 0.00, VERSION 2.00 unread', {"${B}::XS_VERSION" => '0.00', "${B}::VERSION" => '2.00'}, [$B]],
        ['XS_VERSION undef, VERSION 0.00', {"${B}::XS_VERSION" => undef, "${B}::VERSION" => '0.00'}, [$B]],
        ['XS_VERSION undef, no VERSION', {"${B}::XS_VERSION" => undef}, [$B]],
        ['VERSION 0.00 alone', {"${B}::VERSION" => '0.00'}, [$B]],
        ['bootstrap parameter 0.00 over other variables',
            {"${B}::XS_VERSION" => '9.99', "${B}::VERSION" => '9.99'}, [$B, '0.00']],
        ['arguments after the second ignored', {}, [$B, '0.00', 'surplus', undef]],
        ["the subs' package is not where the variables are",
            {'Brenholt::XS_VERSION' => '9.99', 'Brenholt::VERSION' => '9.99'}, [$B]],
        ['variables under the module name the loader passes',
            {"${B}::XS_VERSION" => '9.99', 'Elsewhere::XS_VERSION' => '0.00'}, ['Elsewhere']],
    );
    for my $case (@cases) {
        my ($name, $vars, $args) = @$case;
        my $got = boot_case($B, $vars, $args);
        is $got->{error}, '', "$name: the boot lives";
        is_deeply $got->{returned}, [1], '... and returns true alone';
        is_deeply $got->{subs}, \@instrument, '... and registers every sub';
    }

    my $got = boot_case($B, {}, [$B]);
    is_deeply $got->{exists}, {"${B}::XS_VERSION" => 0, "${B}::VERSION" => 0},
        'a boot without version variables creates none';
    $got = boot_case($B, {"${B}::XS_VERSION" => undef}, [$B]);
    is $got->{exists}{"${B}::VERSION"}, 0, '... nor VERSION when XS_VERSION is undefined';
};

subtest 'dies before registering anything' => sub {
    my $xs = "$B object version 0.00 does not match \$${B}::XS_VERSION";
    my $version = "$B object version 0.00 does not match \$${B}::VERSION";
    my $parameter = "$B object version 0.00 does not match bootstrap parameter";
    my @cases = (
        # name, variables, boot arguments, message up to the location
        ['XS_VERSION 1.5',              {"${B}::XS_VERSION" => '1.5'},  [$B], "$xs 1.5"],
        ['VERSION 1.5',                 {"${B}::VERSION" => '1.5'},     [$B], "$version 1.5"],
        ['bootstrap parameter 1.5',     {},                             [$B, '1.5'], "$parameter 1.5"],
        ['XS_VERSION 1.5 over VERSION 0.00',
            {"${B}::XS_VERSION" => '1.5', "${B}::VERSION" => '0.00'}, [$B], "$xs 1.5"],
        ['bootstrap parameter over XS_VERSION 0.00',
            {"${B}::XS_VERSION" => '0.00'}, [$B, '2.00'], "$parameter 2.00"],
        ['VERSION undefined',           {"${B}::VERSION" => undef},     [$B], "$version "],
        ['XS_VERSION and VERSION undefined',
            {"${B}::XS_VERSION" => undef, "${B}::VERSION" => undef}, [$B], "$version "],
        ['undefined bootstrap parameter', {"${B}::XS_VERSION" => '0.00'}, [$B, undef], "$parameter "],
        ['VERSION 0.0',                 {"${B}::VERSION" => '0.0'},     [$B], "$version 0.0"],
        ['VERSION 0',                   {"${B}::VERSION" => '0'},       [$B], "$version 0"],
        ['VERSION 0.000',               {"${B}::VERSION" => '0.000'},   [$B], "$version 0.000"],
        ['VERSION with a leading blank', {"${B}::VERSION" => ' 0.00'},  [$B], "$version  0.00"],
        ['VERSION the number 0',        {"${B}::VERSION" => 0},         [$B], "$version 0"],
        ['VERSION the number 0.00',     {"${B}::VERSION" => 0.00},      [$B], "$version 0"],
        ['module name from the loader',  {'Elsewhere::XS_VERSION' => '1.5', "${B}::XS_VERSION" => '0.00'},
            ['Elsewhere'], 'Elsewhere object version 0.00 does not match $Elsewhere::XS_VERSION 1.5'],
    );
    for my $case (@cases) {
        my ($name, $vars, $args, $message) = @$case;
        my $got = boot_case($B, $vars, $args);
        like $got->{error}, version_message($message), "$name: dies with the version message";
        is_deeply $got->{subs}, [], '... and registers no sub';
    }
};

subtest 'every module checks under its own module name' => sub {
    for my $module (sort keys %subs_of) {
        my ($package, @names) = @{ $subs_of{$module} };
        my $got = boot_case($module, {}, [$module, '1.5']);
        like $got->{error},
            version_message("$module object version 0.00 does not match bootstrap parameter 1.5"),
            "$module refuses version 1.5";
        is_deeply $got->{subs}, [], '... and registers nothing';

        $got = boot_case($module, {"${module}::VERSION" => '0.00', "${package}::VERSION" => '7'}, [$module]);
        is $got->{error}, '', "$module takes \$${module}::VERSION, not \$${package}::VERSION";
        is_deeply $got->{subs}, \@names, '... and registers ' . join(', ', @names);
    }
};

subtest 'a boot call without arguments' => sub {
    my $got = boot_case($B, {}, []);
    like $got->{error}, qr/\AUsage: boot_Brenholt_6bd5\(.*\) at \S+ line \d+\.\n\z/,
        'dies with a usage message naming the boot entry';
    is_deeply $got->{subs}, [], '... and registers nothing';
};

done_testing;
