#!/usr/bin/perl
# greet writes its line through the C runtime's standard output, so each case
# runs in a child whose file descriptor 1 is a file, and the bytes that
# reached the file are compared.
use strict;
use warnings;

use FindBin;
use lib "$FindBin::Bin/lib";
use BenchTest qw(capture_stdout);
use Test::More;

# Loads the module in a child, calls greet with @args, and returns the bytes
# written to descriptor 1 with the child's outcome.
sub greet_output {
    my (@args) = @_;
    return capture_stdout(sub {
        require greet_demo_pl_8d93;
        no warnings 'uninitialized';
        my @list = main::greet(@args);
        my $scalar = main::greet(@args);
        return { list => \@list, scalar_defined => defined $scalar };
    });
}

subtest 'the greeting line' => sub {
    my @cases = (
        # name, message, line
        ['plain text',       'hello bench',       "Greet_demo.pl: hello bench\n"],
        ['empty message',    '',                  "Greet_demo.pl: \n"],
        ['percent sequences', '100% %s %d %n %%', "Greet_demo.pl: 100% %s %d %n %%\n"],
        ['newline inside',   "one\ntwo",          "Greet_demo.pl: one\ntwo\n"],
        ['NUL inside',       "ab\0cd",            "Greet_demo.pl: ab\n"],
        ['number 42',        42,                  "Greet_demo.pl: 42\n"],
        ['undef',            undef,               "Greet_demo.pl: \n"],
    );
    for my $case (@cases) {
        my ($name, $message, $line) = @$case;
        my ($bytes, $outcome) = greet_output($message);
        is $outcome->{error}, undef, "$name: greet lives";
        # Called twice, in list and in scalar context.
        is $bytes, $line x 2, '... and writes the line once per call';
        is_deeply $outcome->{value}, { list => [], scalar_defined => '' },
            '... returning an empty list, undef in scalar context';
    }
};

subtest 'a wrong argument count dies and writes nothing' => sub {
    for my $args ([], ['one', 'two']) {
        my $count = @$args;
        my ($bytes, $outcome) = capture_stdout(sub {
            require greet_demo_pl_8d93;
            main::greet(@$args);
        });
        like $outcome->{error}, qr/\AUsage: main::greet\(mesg\) at \S+ line \d+\.\n\z/,
            "$count arguments: dies with the usage message";
        is $bytes, '', '... having written nothing';
    }
};

subtest "the line bypasses Perl's STDOUT" => sub {
    my ($bytes, $outcome) = capture_stdout(sub {
        require greet_demo_pl_8d93;
        open my $perl_stdout, '>', \my $captured or die;
        my $previous = select $perl_stdout;
        main::greet('through stdio');
        select $previous;
        close $perl_stdout;
        return $captured // '';
    });
    is $bytes, "Greet_demo.pl: through stdio\n", 'the line reaches descriptor 1';
    is $outcome->{value}, '', "... and nothing reaches Perl's selected handle";
};

done_testing;
