#!/usr/bin/perl
# Records session.pl's calls into a trace and replays them in place of the
# bench, through the modules built into BLIB_DIR.
#
#   check_trace_replay.pl CASE BLIB_DIR
#
# CASE is round_trip, mismatch, bad_trace, untraceable or children.
use strict;
use warnings;

use File::Basename qw(dirname);
use File::Temp qw(tempdir);
use POSIX ();
use Test::More;

my ($case, $blib) = @ARGV;
die "usage: $0 round_trip|mismatch|bad_trace|untraceable|children BLIB_DIR\n" unless defined $blib;

my $session = dirname(__FILE__) . '/session.pl';
my $dir = tempdir(CLEANUP => 1);

sub slurp {
    my ($path) = @_;
    open my $fh, '<:raw', $path or die "cannot read $path: $!\n";
    local $/;
    return scalar <$fh>;
}

sub spew {
    my ($path, $text) = @_;
    open my $fh, '>:raw', $path or die "cannot write $path: $!\n";
    print {$fh} $text;
    close $fh or die "cannot write $path: $!\n";
}

# Runs the session with the library's variables set as given (and no
# others), returning its exit status, stdout and stderr.
sub run_session {
    my (%given) = @_;
    my $variant = delete $given{variant} // 'recorded';
    my $script = delete $given{script} // $session;
    my @arguments = @{delete $given{arguments} // [$variant]};
    my ($out, $err) = ("$dir/stdout", "$dir/stderr");
    my $pid = fork // die "cannot fork: $!\n";
    if ($pid == 0) {
        delete @ENV{qw(BENCHRIG_TRACE BENCHRIG_REPLAY LD_LIBRARY_PATH)};
        @ENV{keys %given} = values %given;
        open STDOUT, '>', $out or POSIX::_exit(126);
        open STDERR, '>', $err or POSIX::_exit(126);
        exec($^X, "-I$blib/arch", "-I$blib/lib", $script, @arguments) or POSIX::_exit(127);
    }
    waitpid $pid, 0;
    return {status => $?, stdout => slurp($out), stderr => slurp($err)};
}

my $timestamp = qr/\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z/;

# A trace's lines without their timestamps.
sub untimed {
    my ($trace) = @_;
    return [map { s/^$timestamp //r } split /\n/, $trace];
}

# The line number of the first line of `trace` holding `text`.
sub line_of {
    my ($trace, $text) = @_;
    my @lines = split /\n/, $trace;
    for my $i (0 .. $#lines) { return $i + 1 if index($lines[$i], $text) >= 0 }
    die "no line holds $text\n";
}

# What the session prints when every call fails from its `first` output
# line on; the lines before come from `real`.
sub failing_from {
    my ($first, $real) = @_;
    my @failed = (
        'idn ', 'meter ', 'error ', 'nothing queued ',
        'reset -11', 'clock -11', 'ir ', 'dr ',
        'status -11', 'set pin -11', 'get pin -1', 'no pin -1',
        'pport scan -11 xxxxxxxxxx', 'pport scan -11 xxxxxxxxxx',
    );
    my @real = split /\n/, $real;
    return join '', map { "$_\n" } @real[0 .. $first - 1], @failed[$first .. $#failed];
}

my $recorded_trace = "$dir/recorded.trace";

# The session recorded on the simulated bench, checked to be a trace of it.
sub record_session {
    my $plain = run_session();
    is($plain->{status}, 0, 'the session runs untraced') or diag $plain->{stderr};
    my $traced = run_session(BENCHRIG_TRACE => $recorded_trace);
    is($traced->{status}, 0, 'the session runs traced');
    is($traced->{stdout}, $plain->{stdout}, 'tracing changes nothing the script sees');
    is($traced->{stderr}, $plain->{stderr}, 'the bench debug output is the same, and no more');
    return ($traced, slurp($recorded_trace));
}

my %cases = (
    round_trip => sub {
        my ($traced, $trace) = record_session();
        my @lines = split /\n/, $trace, -1;
        is(shift @lines, '# benchrig trace 1', 'the trace starts with its header');
        is(pop @lines, '', 'the trace ends with a line end');
        my %called = map { /^$timestamp (\w+)\(/ ? ($1 => 1) : ('malformed: ' . $_ => 1) } @lines;
        is_deeply([sort keys %called], [sort qw(
            set_debug_gpib set_gpib_timeout gpib_write gpib_read gpib_query
            jtag_set_debug jtag_reset jtag_set_clock jtag_scan_ir jtag_scan_dr
            read_parallel_port write_parallel_port parallel_port_scan
            VTXScanSetPin VTXScanGetPin VTXScanSetWaitTime)],
            'every line is a timestamped call, and each of the sixteen functions is there');
        my %line = map { $_ => 1 } @{untimed($trace)};
        for my $expected (
            'gpib_query(5, "*IDN?\n", 6, out) = 28 reply="Benchrig,PS-3005,SIM0001,1.0"',
            'gpib_write(5, "\"odd\" \\\\ bytes\t\x01", 15) = 15',
            'gpib_read(5, out) = 12 reply="0,\"No error\""',
            'gpib_read(5, out) = -6 reply=""',
            'VTXScanGetPin(99, out) = 0',
            'parallel_port_scan(2, 10, 3, "10110011", "xxxxxxxxxx") = 8 dataout="00000000xx"',
            ) {
            (my $escaped = $expected) =~ s/([\n\t\x01])/sprintf '\\%s',
                {"\n" => 'n', "\t" => 't', "\x01" => 'x01'}->{$1}/ge;
            ok($line{$escaped}, "the trace holds $escaped");
        }

        my $replay_trace = "$dir/replay.trace";
        my $replayed = run_session(BENCHRIG_REPLAY => $recorded_trace, BENCHRIG_TRACE => $replay_trace);
        is($replayed->{status}, 0, 'the replay runs');
        is($replayed->{stdout}, $traced->{stdout}, 'the replay answers the script as the bench did');
        is($replayed->{stderr}, '', 'the replay prints nothing, and no bench debug output');
        is_deeply(untimed(slurp($replay_trace)), untimed($trace),
            'a trace of the replay is the recorded one but for its timestamps');

        # The answers come from the trace, not from a bench behind it.
        my $edited = "$dir/edited.trace";
        spew($edited, $trace =~ s/reply="Benchrig,PS-3005/reply="Replayed,PS-30005/r);
        my $from_edit = run_session(BENCHRIG_REPLAY => $edited);
        like($from_edit->{stdout}, qr/^idn Replayed,PS-30005,SIM0001,1\.0$/m,
            'an edited reply is what the script gets');

        my $to_stderr = run_session(BENCHRIG_REPLAY => $recorded_trace, BENCHRIG_TRACE => 'stderr');
        is_deeply(untimed($to_stderr->{stderr}), untimed($trace), 'a trace to stderr is the same');
    },

    mismatch => sub {
        my ($traced, $trace) = record_session();
        my $replay_trace = "$dir/replay.trace";
        my $replayed = run_session(
            variant => 'mismatch', BENCHRIG_REPLAY => $recorded_trace, BENCHRIG_TRACE => $replay_trace);
        is($replayed->{status}, 0, 'the session runs to its end');
        my $line = line_of($trace, 'gpib_query(22,');
        is($replayed->{stderr},
            "benchrig: replay $recorded_trace:$line: the call does not match the trace; "
                . "every later call fails\n"
                . "  expected: gpib_query(22, \"MEAS:VOLT:DC?\", 13, out)\n"
                . "  actual:   gpib_query(5, \"MEAS:VOLT:DC?\", 13, out)\n",
            'the first call off the trace is shown beside the recorded one, once');
        is($replayed->{stdout}, failing_from(1, $traced->{stdout}),
            'that call and every later one fails');
        my $after = untimed(slurp($replay_trace));
        is($after->[$line - 1], 'gpib_query(5, "MEAS:VOLT:DC?", 13, out) = -11 reply=""',
            'the trace of the replay records the failed call');
        is($after->[-1],
            'parallel_port_scan(2, 10, 3, "00000000", "xxxxxxxxxx") = -11 dataout="xxxxxxxxxx"',
            'and the ones after it, dataout left as it was');

        my $short = "$dir/short.trace";
        my @lines = split /\n/, $trace;
        spew($short, join '', map { "$_\n" } @lines[0 .. 3]);
        my $ended = run_session(BENCHRIG_REPLAY => $short);
        is($ended->{stderr},
            "benchrig: replay $short:5: a call after the end of the trace; every later call fails\n"
                . "  expected: the end of the trace\n"
                . "  actual:   gpib_write(5, \"VOLT 3.3;OUTP ON\", 16)\n",
            'a call after the end of the trace is shown');
        is($ended->{stdout}, failing_from(1, $traced->{stdout}), 'and every call from there fails');
    },

    bad_trace => sub {
        my ($traced, $trace) = record_session();
        my @lines = split /\n/, $trace;
        my $cut = substr $trace, 0, index($trace, '"*IDN?');
        my %bad = (
            truncated => [$cut, 4, 'the line is cut short (no line end)'],
            garbled   => [$trace =~ s/jtag_reset\(\)/jtag_reset(1)/r, line_of($trace, 'jtag_reset('),
                          'jtag_reset takes 0 arguments, the line has 1'],
            'bad escape' => [$trace =~ s/\\"No error/\\qNo error/r, line_of($trace, 'No error'),
                             'a string holds an unknown escape'],
            headless  => [join('', map { "$_\n" } @lines[1 .. $#lines]), 1,
                          'not a trace: the first line is not "# benchrig trace 1"'],
        );
        for my $name (sort keys %bad) {
            my ($text, $line, $why) = @{$bad{$name}};
            my $path = "$dir/$name.trace";
            spew($path, $text);
            my $run = run_session(BENCHRIG_REPLAY => $path);
            is($run->{stderr}, "benchrig: replay $path:$line: $why; every call fails\n",
                "$name: one message with the file and line");
            is($run->{stdout}, failing_from(0, $traced->{stdout}), "$name: every call fails");
        }
        my $missing = "$dir/missing.trace";
        my $run = run_session(BENCHRIG_REPLAY => $missing);
        is($run->{stderr},
            "benchrig: replay $missing: cannot read it (No such file or directory); every call fails\n",
            'a trace that cannot be read: one message');
        is($run->{stdout}, failing_from(0, $traced->{stdout}), 'and every call fails');
    },

    untraceable => sub {
        my $plain = run_session();
        my $where = "$dir/no such directory/session.trace";
        my $run = run_session(BENCHRIG_TRACE => $where);
        is($run->{status}, 0, 'the session runs');
        is($run->{stderr},
            "benchrig: cannot open the trace $where (No such file or directory); "
                . "calls are not traced\n" . $plain->{stderr},
            'one message, then the bench debug output as without a trace');
        is($run->{stdout}, $plain->{stdout}, 'the calls go to the bench untraced');
    },
);

# A traced script that runs traced scripts (system, a pipe open) and forks
# a child: no line of its trace is lost or overwritten, each child traces
# into a file of its own, and every one of those traces replays.
$cases{children} = sub {
    my $parent = dirname(__FILE__) . '/parent_session.pl';
    my $child = dirname(__FILE__) . '/child_session.pl';
    my %run = (script => $parent, arguments => [$blib]);
    my $plain = run_session(%run);
    is($plain->{status}, 0, 'the family of scripts runs untraced') or diag $plain->{stderr};
    my $trace = "$dir/family.trace";
    my $traced = run_session(%run, BENCHRIG_TRACE => $trace);
    is($traced->{status}, 0, 'and traced');
    is($traced->{stdout}, $plain->{stdout}, 'tracing changes nothing the scripts see');
    is($traced->{stderr}, '', 'and prints nothing');

    my $text = slurp($trace);
    unlike($text, qr/\x00/, 'the trace holds no NUL byte');
    my @lines = @{untimed($text)};
    my @notes = grep { /^# process / } @lines;
    is_deeply([grep { !/^# process / } @lines], [
        '# benchrig trace 1',
        'gpib_query(5, "*IDN?", 5, out) = 28 reply="Benchrig,PS-3005,SIM0001,1.0"',
        'read_parallel_port(889) = 56',
        'jtag_set_clock(1000000) = 1000000',
        ], "the parent's trace holds the parent's calls, every one, and no other");
    is(scalar @notes, 3, 'and a note for each of the three children');
    my @child_lines = (
        'gpib_query(22, "*IDN?", 5, out) = 28 reply="Benchrig,DM-4050,SIM0002,1.0"',
        'jtag_reset() = 0',
    );
    my %child_trace;
    for my $note (@notes) {
        my ($pid, $file) = $note =~ /^# process (\d+) traces into (.+)$/ or next;
        is($file, "$trace.$pid", "child $pid traces into the file named after it");
        is_deeply(untimed(slurp($file)), ['# benchrig trace 1', @child_lines],
            "child ${pid}'s trace holds its own calls");
        $child_trace{$pid} = $file;
    }

    my $replayed = run_session(%run, BENCHRIG_REPLAY => $trace);
    is($replayed->{status}, 0, "the parent's trace replays");
    my @parent_out = grep { /^parent / } split /\n/, $traced->{stdout};
    is_deeply([grep { /^parent / } split /\n/, $replayed->{stdout}], \@parent_out,
        'the parent gets the answers it recorded');
    my @said = split /\n/, $replayed->{stderr};
    is(scalar @said, 3, 'each child says once that it is not replayed') or diag $replayed->{stderr};
    is(scalar(grep { /^benchrig: replay \Q$trace\E: this process \(\d+\) was started by process \d+, which replays that trace: it holds that process's calls, not these; every call fails$/ } @said),
        2, 'the children it started');
    is(scalar(grep { /^benchrig: replay \Q$trace\E: this process \(\d+\) is a fork of process \d+, which replays that trace: it holds that process's calls, not these; every call fails$/ } @said),
        1, 'the child it forked');
    like($replayed->{stdout}, qr/^system  -11$/m, 'and their calls fail');

    for my $pid (sort keys %child_trace) {
        my $alone = run_session(script => $child, arguments => ['alone'],
            BENCHRIG_REPLAY => $child_trace{$pid});
        is($alone->{stderr}, '', "child ${pid}'s trace replays on its own");
        is($alone->{stdout}, "alone Benchrig,DM-4050,SIM0002,1.0 0\n", 'with its recorded answers');
    }
};

my $check = $cases{$case} or die "unknown case $case\n";
$check->();
done_testing();
