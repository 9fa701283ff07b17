#!/usr/bin/perl
# perl/generate_pm.pl, which writes each module's .pm: result codes a header
# gains are picked up whichever way their comment is written, and what it
# cannot fill in truthfully stops the build, leaving no .pm behind.
use strict;
use warnings;

use File::Temp qw(tempdir);
use FindBin;
use IPC::Open3 qw(open3);
use Test::More;

my $generator = "$FindBin::Bin/../perl/generate_pm.pl";
my $scratch = tempdir(CLEANUP => 1);

my $template = write_file('template.pm.in', <<'TEMPLATE');
package @MODULE@;
use constant {
@RESULT_CONSTANTS@
};
my @results = qw(
@RESULT_NAMES@
);
__END__

=head1 RESULT CODES

@RESULT_TABLE@

=cut
TEMPLATE

subtest 'every form of comment gives a code its meaning' => sub {
    my $header = write_file('codes.h', <<'HEADER');
/* Result codes. */
#define BENCHRIG_OK 0
#define BENCHRIG_E_TRAILING (-1)   /* said after it */
/* Said above it, over
 * two lines. */
#define BENCHRIG_E_ABOVE (-2)
#define   BENCHRIG_E_RUNS_ON   -3  /* said after it, and going on
                                      to the next line */
#define BENCHRIG_GPIB_MAX_ADDRESS 30   /* not a result code */
HEADER
    my ($status, $errors, $pm) = generate($header, $template);
    is $status, 0, 'the generator succeeds' or diag $errors;
    like $pm, qr/^    BENCHRIG_OK\s+=> 0,\n    BENCHRIG_E_TRAILING\s+=> -1,\n    BENCHRIG_E_ABOVE\s+=> -2,\n    BENCHRIG_E_RUNS_ON\s+=> -3,\n\};/m,
        'the constants, in the header\'s order, and nothing else';
    like $pm, qr/^ +BENCHRIG_OK BENCHRIG_E_TRAILING BENCHRIG_E_ABOVE BENCHRIG_E_RUNS_ON\n\);/m, 'their names';
    my %meaning = map { /^    (BENCHRIG_\w+)\s+-?\d+  (.*)$/ ? ($1 => $2) : () } split /\n/, $pm;
    is_deeply \%meaning, {
        BENCHRIG_OK         => 'success',
        BENCHRIG_E_TRAILING => 'said after it',
        BENCHRIG_E_ABOVE    => 'said above it, over two lines',
        BENCHRIG_E_RUNS_ON  => 'said after it, and going on to the next line',
    }, 'the table gives each its meaning, the list heading not BENCHRIG_OK\'s';
};

subtest 'what it cannot fill in stops it' => sub {
    my @cases = (
        # what, header, template, the error
        ['a code without a meaning',
         "#define BENCHRIG_OK 0\n#define BENCHRIG_E_SILENT (-12)\n", $template,
         qr/codes\.h:2: BENCHRIG_E_SILENT has no comment saying what it means/],
        ['a value that is not a number',
         "#define BENCHRIG_E_SHIFTED (1 << 3) /* shifted */\n", $template,
         qr/codes\.h:1: the value of BENCHRIG_E_SHIFTED is not a plain integer: \(1 << 3\)/],
        ['a code defined twice',
         "#define BENCHRIG_E_TWICE (-1) /* once */\n#define BENCHRIG_E_TWICE (-2) /* twice */\n", $template,
         qr/codes\.h:2: BENCHRIG_E_TWICE is defined twice/],
        ['a header without codes',
         "#define BENCHRIG_GPIB_MAX_ADDRESS 30\n", $template,
         qr/no BENCHRIG_OK or BENCHRIG_E_\* result codes found/],
        ['a placeholder nothing fills',
         "#define BENCHRIG_OK 0\n", write_file('odd.pm.in', "package \@MODULE\@; \@PACKAGE\@ \@NO_SUCH\@\n"),
         qr/odd\.pm\.in: nothing fills \@NO_SUCH\@, \@PACKAGE\@/],
    );
    for my $case (@cases) {
        my ($what, $header_text, $template_file, $error) = @$case;
        my ($status, $errors, $pm) = generate(write_file('codes.h', $header_text), $template_file);
        isnt $status, 0, "$what: the generator fails";
        like $errors, $error, '... saying why';
        ok !defined $pm, '... and writes no .pm';
    }
};

done_testing();

sub write_file {
    my ($name, $text) = @_;
    my $file = "$scratch/$name";
    open my $out, '>', $file or die "cannot write $file: $!";
    print {$out} $text;
    close $out or die "cannot write $file: $!";
    return $file;
}

# Runs the generator on a header and a template; returns its exit status,
# what it printed, and the .pm it wrote (undef if none).
sub generate {
    my ($header, $template_file) = @_;
    my $pm = "$scratch/Module.pm";
    unlink $pm;
    my $pid = open3(my $in, my $out, undef,
        $^X, $generator, '--set', 'MODULE=Module', '--header', $header, $template_file, $pm);
    close $in;
    my $output = do { local $/; <$out> } // '';
    waitpid $pid, 0;
    my $status = $? >> 8;
    return ($status, $output, -f $pm ? do { local (@ARGV, $/) = $pm; <> } : undef);
}
