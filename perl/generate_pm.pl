#!/usr/bin/perl
# Writes a module's .pm, or a program's POD, from its template, filling in
# the placeholders @NAME@. The lists that a .pm or a man page repeats come
# from where they are kept, so none holds a hand-copied one:
#
#   generate_pm.pl [--set NAME=VALUE ...] [--subs SUBS_H] [--header HEADER]
#                  [--program PROGRAM] [--man MAN_PAGE --man-section SECTION]
#                  TEMPLATE OUTPUT
#
#   --set NAME=VALUE   @NAME@ becomes VALUE (MODULE, PACKAGE)
#   --subs SUBS_H      instrument/subs.h, the sub table:
#                        @SUB_NAMES@        the sub names in registration order
#                        @CALL@             "PACKAGE::", or nothing for main,
#                                           where scripts call the subs unqualified
#   --header HEADER    the instrument library's header, its result codes
#                      (BENCHRIG_OK and every BENCHRIG_E_*, in its order):
#                        @RESULT_NAMES@     their names
#                        @RESULT_CONSTANTS@ "NAME => value," lines for use constant
#                        @RESULT_TABLE@     a POD table of name, value and meaning
#   --program PROGRAM  a command-line program, whose --help gives:
#                        @PROGRAM_SYNOPSIS@ its usage lines, as a verbatim block
#                        @PROGRAM_OPTIONS@  an =item for each option it lists
#                                           ("  --name=ARG" and its text,
#                                           indented further, below it)
#   --man MAN_PAGE     also writes the POD as a man page of SECTION (named
#                      after MODULE)
#
# A placeholder the template uses that nothing fills, a result code the
# header does not say the meaning of, and an error in the POD stop the build.
use strict;
use warnings;

use File::Basename qw(dirname);
use File::Path qw(make_path);
use Getopt::Long qw(GetOptions);
use Text::Wrap ();

my (%value, $subs_file, $header_file, $program, $man_file, $man_section);
GetOptions('set=s' => \%value, 'subs=s' => \$subs_file, 'header=s' => \$header_file,
           'program=s' => \$program, 'man=s' => \$man_file, 'man-section=s' => \$man_section)
    and @ARGV == 2 and defined $man_file == defined $man_section
    or die "usage: $0 [--set NAME=VALUE ...] [--subs SUBS_H] [--header HEADER]"
         . " [--program PROGRAM] [--man MAN_PAGE --man-section SECTION] TEMPLATE OUTPUT\n";
my ($template_file, $output_file) = @ARGV;

if (defined $subs_file) {
    my @subs = sub_names($subs_file);
    $value{SUB_NAMES} = wrapped_words(4, @subs);
    $value{CALL} = ($value{PACKAGE} // die "--subs needs --set PACKAGE=...\n") eq 'main'
        ? '' : "$value{PACKAGE}::";
}
if (defined $header_file) {
    my @codes = result_codes($header_file);
    my $width = (sort { $b <=> $a } map { length $_->{name} } @codes)[0];
    $value{RESULT_NAMES} = wrapped_words(4, map { $_->{name} } @codes);
    $value{RESULT_CONSTANTS} = join "\n", map { sprintf '    %-*s => %d,', $width, $_->{name}, $_->{value} } @codes;
    $value{RESULT_TABLE} = result_table($width, @codes);
}
if (defined $program) {
    my ($synopsis, $options) = program_help($program);
    $value{PROGRAM_SYNOPSIS} = $synopsis;
    $value{PROGRAM_OPTIONS} = $options;
}

my $text = slurp($template_file);
my %unknown;
$text =~ s{\@([A-Z_]+)\@}{ $value{$1} // do { $unknown{$1} = 1; '' } }ge;
die "$template_file: nothing fills " . join(', ', map { "\@$_\@" } sort keys %unknown) . "\n"
    if %unknown;

write_whole($output_file, sub {
    my ($file) = @_;
    open my $out, '>', $file or die "cannot write $file: $!\n";
    print {$out} $text;
    close $out or die "cannot write $file: $!\n";
});
if (defined $man_file) {
    require Pod::Man;
    write_whole($man_file, sub {
        my ($file) = @_;
        my $parser = Pod::Man->new(section => $man_section, name => $value{MODULE}, errors => 'die');
        $parser->parse_from_file($output_file, $file);
    });
}

# Writes a file whole or not at all, so that an interrupted or failed build
# leaves no half-written one behind to look up to date.
sub write_whole {
    my ($file, $write) = @_;
    make_path(dirname($file));
    my $partial = "$file.partial";
    unlink $partial;
    eval { $write->($partial); 1 } or do { my $error = $@; unlink $partial; die $error };
    rename $partial, $file or die "cannot rename $partial to $file: $!\n";
}

# A program's usage lines and its options, as POD, from what its --help
# prints: "usage: ..." and the lines under it that begin with spaces and
# the program's name; then each line "  --option..." with the more deeply
# indented lines below it as its text.
sub program_help {
    my ($path) = @_;
    open my $help, '-|', $path, '--help' or die "cannot run $path --help: $!\n";
    my @lines = <$help>;
    close $help or die "$path --help failed: " . ($! || "exit status " . ($? >> 8)) . "\n";
    chomp @lines;
    my (@synopsis, @items);
    for my $line (@lines) {
        if ($line =~ /^usage: (.*)$/ || (@synopsis && !@items && $line =~ /^ {7}(\S.*)$/)) {
            push @synopsis, "    $1";
        } elsif ($line =~ /^  (-\S.*)$/) {
            push @items, { name => $1, text => [] };
        } elsif (@items && $line =~ /^ {4,}(\S.*)$/) {
            push @{ $items[-1]{text} }, $1;
        }
    }
    die "$path --help prints no usage line\n" unless @synopsis;
    my $options = join "\n", map {
        my ($option, $argument) = $_->{name} =~ /^([^=\s\[]+)(.*)$/;
        "=item B<" . pod_escaped($option) . ">" . (length $argument ? "I<" . pod_escaped($argument) . ">" : '')
            . "\n\n" . pod_escaped(join ' ', @{ $_->{text} }) . "\n";
    } @items;
    $options = "=over 4\n\n$options\n=back\n" if @items;
    return (join("\n", @synopsis) . "\n", $options);
}

# Text as POD shows it literally: its < and > as escapes.
sub pod_escaped {
    my ($text) = @_;
    $text =~ s/([<>])/$1 eq '<' ? 'E<lt>' : 'E<gt>'/ge;
    return $text;
}

# The names of the rows X(name, ...) of the sub table, in its order.
sub sub_names {
    my ($file) = @_;
    my @names = slurp($file) =~ /^\s*X\((\w+),/mg;
    die "$file: no sub rows X(name, ...) found\n" unless @names;
    return @names;
}

# BENCHRIG_OK and every BENCHRIG_E_* of the header: name, value and meaning.
# The meaning is the comment after the #define (it may run on over further
# lines) or, for an error code without one, the comment that ends on the
# line above it. BENCHRIG_OK is the one success code; the comment above it
# heads the whole list, so it is not its meaning.
sub result_codes {
    my ($file) = @_;
    my @lines = split /\n/, slurp($file);
    my (@codes, %seen);
    for my $at (0 .. $#lines) {
        next unless $lines[$at] =~ /^\s*#\s*define\s+(BENCHRIG_(?:OK|E_\w+))\b(.*)$/;
        my ($name, $rest) = ($1, $2);
        my $where = "$file:" . ($at + 1);
        my ($value, $comment) = $rest =~ m{^\s*(.*?)\s*(/\*.*)?$};
        $value =~ /^\(?\s*(-?\d+)\s*\)?$/
            or die "$where: the value of $name is not a plain integer: $value\n";
        $value = $1;
        die "$where: $name is defined twice\n" if $seen{$name}++;

        my $meaning;
        if (defined $comment) {
            my $next = $at;
            $comment .= ' ' . $lines[++$next] while $comment !~ m{\*/} && $next < $#lines;
            $meaning = comment_text($comment);
        }
        elsif ($name ne 'BENCHRIG_OK' && $at > 0 && $lines[$at - 1] =~ m{\*/\s*$}) {
            my $first = $at - 1;
            $first-- while $first > 0 && $lines[$first] !~ m{/\*};
            $meaning = comment_text(join ' ', @lines[$first .. $at - 1]);
        }
        elsif ($name eq 'BENCHRIG_OK') {
            $meaning = 'success';
        }
        die "$where: $name has no comment saying what it means\n"
            unless defined $meaning && length $meaning;
        push @codes, { name => $name, value => $value, meaning => $meaning };
    }
    die "$file: no BENCHRIG_OK or BENCHRIG_E_* result codes found\n" unless @codes;
    return @codes;
}

# The text of a C comment as a phrase on one line, with the comment marks
# and the leading stars of its continuation lines gone.
sub comment_text {
    my ($comment) = @_;
    $comment =~ s{^\s*/\*+}{};
    $comment =~ s{\*+/.*$}{}s;
    $comment =~ s{\s+\*(?!/)\s}{ }g;
    $comment =~ s/\s+/ /g;
    $comment =~ s/^ | $//g;
    # One style for every meaning, as the header's trailing comments have
    # it: a phrase, not a sentence.
    $comment =~ s/^([A-Z])(?=[a-z ])/\l$1/;
    $comment =~ s/\.$//;
    return $comment;
}

# A verbatim POD table: name, value, and the meaning wrapped in its column.
sub result_table {
    my ($width, @codes) = @_;
    my $indent = ' ' x (4 + $width + 2 + 5 + 2);
    local $Text::Wrap::columns = 78;
    local $Text::Wrap::huge = 'overflow';
    local $Text::Wrap::unexpand = 0;
    my @rows = sprintf('    %-*s  %5s  %s', $width, 'Name', 'Value', 'Meaning');
    for my $code (@codes) {
        my $start = sprintf '    %-*s  %5d  ', $width, $code->{name}, $code->{value};
        push @rows, Text::Wrap::wrap($start, $indent, $code->{meaning});
    }
    return join "\n", @rows;
}

# Words on lines of at most 78 columns, each line indented.
sub wrapped_words {
    my ($indent, @words) = @_;
    local $Text::Wrap::columns = 79;
    local $Text::Wrap::unexpand = 0;
    return Text::Wrap::wrap(' ' x $indent, ' ' x $indent, join ' ', @words);
}

sub slurp {
    my ($file) = @_;
    open my $in, '<', $file or die "cannot read $file: $!\n";
    local $/;
    return scalar <$in>;
}
