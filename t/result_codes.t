#!/usr/bin/perl
# The result-code constants of each instrument module against the
# instrument library's header, read through the C compiler rather than by
# the build's own reading of it: the same names (BENCHRIG_OK and every
# BENCHRIG_E_*), no others, the same values; and the POD's table of them,
# in the header's order, with the meaning the header gives each.
use strict;
use warnings;

use File::Temp qw(tempdir);
use FindBin;
use lib "$FindBin::Bin/lib";
use Test::More;
use Toolchain qw(find_compiler);

my $cc = find_compiler() or plan skip_all => 'no C compiler to read the header with';
my $header = "$FindBin::Bin/../bench_library/include/Benchrig_JTAGUSB_GPIB32_PPort.h";
-f $header or die "no header at $header\n";

my @modules = qw(Brenholt_6bd5 Vantrex_JTAG_6bd5 benchrig_test_gpib_pl_6bd5);
require "$_.pm" for @modules;

# Every macro that including the header defines, from the preprocessor.
my @names = sort grep { /\ABENCHRIG_(?:OK|E_\w+)\z/ }
    map { /^#define (\w+)/ ? $1 : () } run($cc, '-dM', '-E', '-x', 'c', $header);
ok @names > 1, 'the header defines BENCHRIG_OK and BENCHRIG_E_* codes: ' . join(' ', @names);

# Their values as the compiler evaluates them.
my $scratch = tempdir(CLEANUP => 1);
open my $c, '>', "$scratch/codes.c" or die "cannot write $scratch/codes.c: $!";
print {$c} qq(#include "$header"\n#include <stdio.h>\n\nint main(void) {\n);
print {$c} qq(    printf("%s %d\\n", "$_", (int)($_));\n) for @names;
print {$c} "    return 0;\n}\n";
close $c or die "cannot write $scratch/codes.c: $!";
run($cc, '-o', "$scratch/codes", "$scratch/codes.c");
my %value = map { split ' ' } run("$scratch/codes");

# The order the header lists them in.
my $header_text = do { open my $in, '<', $header or die "cannot read $header: $!"; local $/; <$in> };
my @header_order = sort { index($header_text, "define $a ") <=> index($header_text, "define $b ") } @names;

# The header's text as one line of words, comment marks gone, to find each
# meaning in.
(my $header_words = lc $header_text) =~ s{/\*+|\*+/|^\s*\*}{ }mg;
$header_words =~ s/\s+/ /g;

for my $module (@modules) {
    subtest "$module: its constants are the header's codes" => sub {
        no strict 'refs';
        my @constants = sort grep { /^BENCHRIG_/ && defined &{"${module}::$_"} } keys %{"${module}::"};
        is_deeply \@constants, \@names, 'one constant per code, and no other BENCHRIG_ constant';
        for my $name (@names) {
            is &{"${module}::$name"}(), $value{$name}, "$name is $value{$name}";
        }
    };

    subtest "$module: the POD's table lists every code with its value and meaning" => sub {
        my @rows = pod_table(module_file($module));
        is_deeply [map { $_->{name} } @rows], \@header_order, 'every code, once each, in the header\'s order';
        for my $row (@rows) {
            is $row->{value}, $value{$row->{name}}, "$row->{name}: its value";
            (my $meaning = lc $row->{meaning}) =~ s/\.\z//;
            ok length $meaning && index($header_words, $meaning) >= 0,
                "$row->{name}: its meaning, \"$row->{meaning}\", is the header's";
        }
    };
}

done_testing();

# The rows of the verbatim table under RESULT CODES: name, value, and the
# meaning, its continuation lines joined.
sub pod_table {
    my ($file) = @_;
    open my $in, '<', $file or die "cannot read $file: $!";
    my ($in_section, @rows);
    while (<$in>) {
        $in_section = /^=head1 RESULT CODES/ if /^=head1/;
        next unless $in_section;
        if (/^    (BENCHRIG_\w+)\s+(-?\d+)  (\S.*)$/) {
            push @rows, { name => $1, value => $2, meaning => $3 };
        }
        elsif (@rows && /^ {20,}(\S.*)$/) {
            $rows[-1]{meaning} .= " $1";
        }
    }
    return @rows;
}

sub module_file {
    my ($module) = @_;
    my ($file) = grep { -f } map { "$_/$module.pm" } grep { !ref } @INC;
    return $file // die "$module.pm is not in \@INC\n";
}

sub run {
    my @command = @_;
    open my $output, '-|', @command or die "cannot run @command: $!";
    my @lines = <$output>;
    close $output or die "@command failed: " . ($! || 'exit status ' . ($? >> 8));
    return @lines;
}
