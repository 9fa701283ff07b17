#!/usr/bin/perl
# Each module's documentation as a user meets it: POD that podchecker
# passes without a warning, the sections a CPAN user looks for, every sub
# under its usage message's parameters, the environment variables, a man
# page beside it in the build tree, perldoc finding it through @INC, and
# code examples that run as they stand on the simulated bench and print
# what their comments say; the README's Perl examples too.
use strict;
use warnings;

use Cwd qw(realpath);
use Config;
use FindBin;
use IPC::Open3 qw(open3);
use Pod::Checker ();
use Symbol qw(gensym);
use Test::More;

my @instrument_modules = qw(Brenholt_6bd5 Vantrex_JTAG_6bd5 benchrig_test_gpib_pl_6bd5);
my @modules = (@instrument_modules, 'greet_demo_pl_8d93');

# The build under test: the directories of @INC with the shared libraries
# and the .pm files.
my ($arch) = map { realpath($_) } grep { !ref && -f "$_/auto/Brenholt_6bd5/Brenholt_6bd5.$Config{dlext}" } @INC;
my ($lib) = map { realpath($_) } grep { !ref && -f "$_/Brenholt_6bd5.pm" } @INC;
die "no built modules in \@INC: run with prove -b, or -I <blib>/arch -I <blib>/lib\n"
    unless defined $arch && defined $lib;

my $idn = "Benchrig,PS-3005,SIM0001,1.0\n";
# What each runnable example prints, by module kind and section.
my %prints = (
    SYNOPSIS => $idn . "3.300000E+00\n"
        . "00010100110100110111000101101011" . "00100001000000100100010110000111" . "0\n"
        . "1\npin 1 is an input\nstatus 0x38\n8 bits: 00000000\n",
    IMPORTS => $idn . "refused\n",
);

my @sections = ('NAME', 'SYNOPSIS', 'DESCRIPTION', 'IMPORTS', 'GPIB', 'JTAG', 'PARALLEL PORT',
                'BOUNDARY-SCAN PINS', 'RESULT CODES', 'ENVIRONMENT', 'THREADS', 'VERSION',
                'SEE ALSO', 'LICENSE');

for my $module (@modules) {
    my $file = "$lib/$module.pm";
    my $pod = pod_of($file);

    subtest "$module: podchecker passes it" => sub {
        my $checker = Pod::Checker->new(-warnings => 2);
        open my $quiet, '>', \my $report;
        $checker->parse_from_file($file, $quiet);
        is $checker->num_errors, 0, 'no errors' or diag $report;
        is $checker->num_warnings, 0, 'no warnings' or diag $report;
    };

    subtest "$module: a man page and perldoc" => sub {
        my $man = realpath("$arch/..") . "/man3/$module.$Config{man3ext}";
        ok -s $man, "$man is built beside the modules";
        # perldoc run as root runs as nobody unless told (-U) not to, and
        # nobody may not read a private build tree.
        my $perldoc = perldoc();
        SKIP: {
            skip 'perldoc is not installed (the perl-doc package)', 1 unless defined $perldoc;
            my ($status, $out, $err) = run_perl('-S', 'perldoc', '-U', '-T', '-otext', $module);
            like $out, qr/\ANAME\n\s+\Q$module\E - /, "perldoc $module finds it through \@INC"
                or diag $err;
        }
    };

    next unless grep { $_ eq $module } @instrument_modules;

    subtest "$module: its sections" => sub {
        is_deeply [grep { my $s = $_; !grep { $_ eq $s } @{ $pod->{headings} } } @sections], [],
            'every section is there';
    };

    subtest "$module: every sub under its usage message's parameters" => sub {
        my @subs = subs_of($module);
        is scalar @subs, 16, 'the module exports sixteen subs';
        my %item = map { $_ => 1 } @{ $pod->{items} };
        for my $sub (@subs) {
            my $usage = usage_of($module, $sub);
            ok $item{$usage}, "=item $usage";
        }
    };

    subtest "$module: the environment variables" => sub {
        my %item = map { $_ => 1 } @{ $pod->{items} };
        ok $item{$_}, "=item $_" for qw(BENCHRIG_BENCH BENCHRIG_TRACE BENCHRIG_REPLAY);
    };

    subtest "$module: the examples run as they stand" => sub {
        my @examples = grep { $_->{code} =~ /\Ause / } @{ $pod->{verbatim} };
        is_deeply [sort map { $_->{section} } @examples], [sort keys %prints],
            'one example in each of ' . join(' and ', sort keys %prints);
        for my $example (@examples) {
            my ($status, $out, $err) = run_perl('-e', $example->{code});
            is $status, 0, "the $example->{section} example runs";
            is $err, '', '... without a warning';
            is $out, $prints{$example->{section}}, '... and prints what it says';
        }
    };
}

subtest 'greet_demo_pl_8d93: its SYNOPSIS runs' => sub {
    my ($example) = @{ pod_of("$lib/greet_demo_pl_8d93.pm")->{verbatim} };
    my ($status, $out, $err) = run_perl('-e', $example->{code});
    is $status, 0, 'it runs';
    is $out, "Greet_demo.pl: hello bench\n", 'and greets';
};

subtest "the README's Perl examples run as they stand" => sub {
    my $readme = "$FindBin::Bin/../README.md";
    my @blocks = do {
        open my $in, '<', $readme or die "cannot read $readme: $!";
        local $/;
        <$in> =~ /^```perl\n(.*?)^```$/msg;
    };
    my @prints = (
        $idn . "3.300000E+00\n" . "00010100110100110111000101101011" . "00100001000000100100010110000111"
            . "0\n1\n00000000\n",
        $idn . "pin 1 is an input\n",
    );
    is scalar @blocks, scalar @prints, 'two examples';
    for my $at (0 .. $#blocks) {
        my ($status, $out, $err) = run_perl('-e', $blocks[$at]);
        is $status, 0, "example $at runs";
        is $err, '', '... without a warning';
        is $out, $prints[$at], '... and prints what its comments say';
    }
};

done_testing();

# The POD's =head1 headings, =item texts, and verbatim blocks (consecutive
# verbatim paragraphs, unindented) with the heading they stand under.
sub pod_of {
    my ($file) = @_;
    open my $in, '<', $file or die "cannot read $file: $!";
    my (%pod, $in_pod, $section, $block);
    while (my $line = <$in>) {
        $in_pod = 1 if $line =~ /^=\w/;
        next unless $in_pod;
        if ($line =~ /^=head1 (.*)/)       { $section = $1; push @{ $pod{headings} }, $1; undef $block }
        elsif ($line =~ /^=item (.*)/)     { push @{ $pod{items} }, $1; undef $block }
        elsif ($line =~ /^    (.*\n)/)     {
            push @{ $pod{verbatim} }, $block = { section => $section, code => '' } unless $block;
            $block->{code} .= $1;
        }
        elsif ($line =~ /^\s*$/)           { $block->{code} .= "\n" if $block }
        else                               { undef $block }
    }
    return \%pod;
}

# The subs the module exports, through its own :subs tag.
sub subs_of {
    my ($module) = @_;
    require "$module.pm";
    my $package = "PodTest::$module";
    eval "package $package; use $module ':subs'; 1" or die $@;
    no strict 'refs';
    return sort grep { defined &{"${package}::$_"} } keys %{"${package}::"};
}

# "sub(parameters)" as the sub's own usage message has it, got by a call
# with too many arguments, which dies before anything reaches the library.
sub usage_of {
    my ($module, $sub) = @_;
    no strict 'refs';
    eval { &{"PodTest::${module}::$sub"}(1 .. 6); 1 } and die "$sub took six arguments\n";
    return $@ =~ /\AUsage: \w+::(\w+\(.*?\)) at / ? $1 : die "no usage message: $@";
}

sub perldoc {
    my ($status, $out) = run_perl('-S', 'perldoc', '-V');
    return $status == 0 && $out =~ /^Perldoc v/ ? 'perldoc' : undef;
}

# Runs a perl with the build's modules, on the real instrument library (as
# its RUNPATH finds it) and the built-in bench; returns its exit status,
# stdout and stderr.
sub run_perl {
    my @arguments = @_;
    local %ENV = %ENV;
    delete @ENV{qw(LD_LIBRARY_PATH BENCHRIG_BENCH BENCHRIG_TRACE BENCHRIG_REPLAY PERL5LIB)};
    my $pid = open3(my $in, my $out, my $err = gensym, $^X, "-I$arch", "-I$lib", @arguments);
    close $in;
    my $stdout = do { local $/; <$out> } // '';
    my $stderr = do { local $/; <$err> } // '';
    waitpid $pid, 0;
    return ($? >> 8, $stdout, $stderr);
}
