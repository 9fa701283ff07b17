# Helpers of the tests that serve a bench file's simulated instruments with
# benchrig-serve and reach them through real clients or the library's own
# back ends: starting and stopping the server (every process a test starts
# is stopped at its end, even when it dies), client bench files that point
# the library at what is served, and running a script with a time limit.
package ServedBench;

use strict;
use warnings;
use Exporter 'import';
use File::Temp ();
use IO::Select;
use IPC::Open3 qw(open3);
use POSIX qw(:sys_wait_h);
use Symbol qw(gensym);
use Time::HiRes qw(time sleep);

our @EXPORT_OK = qw(start_process start_server stop_process client_bench run_command
  ready_value instrument_addresses on_host needs_hosts library_perl);

my %running;    # pid => what it is, for the cleanup at the end

# Starts a process with its stdout on a pipe and waits, at most `wait`
# seconds, until it has printed `lines` lines; gives {pid, lines}.
sub start_process {
    my (%a) = @_;
    my $lines = $a{lines} // 0;
    my $wait = $a{wait} // 10;
    pipe(my $from, my $to) or die "pipe: $!\n";
    my $pid = fork // die "fork: $!\n";
    if ($pid == 0) {
        close $from;
        open STDOUT, '>&', $to or POSIX::_exit(126);
        open STDIN, '<', '/dev/null' or POSIX::_exit(126);
        exec @{ $a{command} } or POSIX::_exit(127);
    }
    close $to;
    $running{$pid} = "@{ $a{command} }";
    my $text = '';
    my $deadline = time + $wait;
    my $select = IO::Select->new($from);
    while (($text =~ tr/\n//) < $lines) {
        my $left = $deadline - time;
        die "@{ $a{command} }: not ready within $wait s; it printed:\n$text" if $left <= 0;
        next unless $select->can_read($left);
        my $got = sysread $from, $text, 4096, length $text;
        die "@{ $a{command} }: ended before it was ready; it printed:\n$text" unless $got;
    }
    # The rest of its output is not read: keep the pipe open so that the
    # process never writes into a closed one.
    return {pid => $pid, lines => [split /\n/, $text], out => $from, command => $a{command}};
}

# For a test across test hosts: dies unless it runs under test_hosts with
# `count` hosts at least, and bounds the whole test to `seconds`.
sub needs_hosts {
    my ($count, $seconds) = @_;
    alarm($seconds // 120);
    $SIG{ALRM} = sub { die "timed out\n" };
    die "run under tests/net_hosts/test_hosts --hosts $count\n"
        unless ($ENV{TEST_HOSTS} // 0) >= $count;
}

# The perl command that runs a script with this build's modules.
sub library_perl { return ($^X, "-I$ENV{BLIB_ARCH}", "-I$ENV{BLIB_LIB}") }

# `command` run on test host `host` of tests/net_hosts/test_hosts.
sub on_host {
    my ($host, @command) = @_;
    my $run = $ENV{TEST_HOST_RUN} // die "run under tests/net_hosts/test_hosts\n";
    return ($run, $host, @command);
}

# benchrig-serve with `services` (and `options` before them), from `bench`
# (the built-in bench without one), on test host `host` when given.
sub start_server {
    my (%a) = @_;
    my @command = ($ENV{BENCHRIG_SERVE}, ($a{bench} ? ('--bench', $a{bench}) : ()),
        @{ $a{options} // [] }, @{ $a{services} });
    @command = on_host($a{host}, @command) if $a{host};
    return start_process(command => \@command, lines => $a{lines});
}

# Stops a process with SIGTERM (SIGKILL when it has not gone within 5 s);
# gives its exit status.
sub stop_process {
    my ($process) = @_;
    my $pid = $process->{pid};
    return undef unless delete $running{$pid};
    kill 'TERM', $pid;
    my $deadline = time + 5;
    while (time < $deadline) {
        return $? if waitpid($pid, WNOHANG) == $pid;
        sleep 0.02;
    }
    kill 'KILL', $pid;
    waitpid $pid, 0;
    return $?;
}

END {
    my $status = $?;
    for my $pid (keys %running) {
        kill 'KILL', $pid;
        waitpid $pid, 0;
    }
    $? = $status;
}

# The value a ready line names after its last ": ", for the first line
# matching `pattern`.
sub ready_value {
    my ($process, $pattern) = @_;
    for my $line (@{ $process->{lines} }) {
        return $1 if $line =~ $pattern && $line =~ /: (\S+)$/;
    }
    die "no ready line matches $pattern in:\n" . join("\n", @{ $process->{lines} }) . "\n";
}

# A copy of the bench file `source` whose instruments are placed on the
# `resources` back end: each instrument gets `resource` $resources->{address}
# (written after its `address:` line), and `backends` text (the `gpib:`
# entry, indented under `backends:`) is added. Gives the new file's name.
sub client_bench {
    my (%a) = @_;
    open my $in, '<', $a{source} or die "$a{source}: $!\n";
    my %left = %{ $a{resources} };
    my $text = '';
    my $section = '';
    while (my $line = <$in>) {
        die "$a{source} places its families on back ends already\n" if $line =~ /^backends:/;
        $section = $1 if $line =~ /^(\w+):/;
        $text .= $line;
        if ($section eq 'instruments' && $line =~ /^(\s+)(?:- )?address:\s*(\d+)\s*$/) {
            my ($indent, $address) = ($1, $2);
            $indent = ' ' x length $indent if $line =~ /- address/;
            die "no resource for the instrument at $address\n" unless exists $left{$address};
            $text .= "${indent}resource: \"" . delete($left{$address}) . "\"\n";
        }
    }
    die "no instrument at " . join(', ', sort keys %left) . " in $a{source}\n" if %left;
    $text .= "backends:\n$a{backends}";
    my $file = File::Temp->new(SUFFIX => '.yaml', DIR => $a{dir});
    print $file $text;
    close $file;
    return $file;
}

# The GPIB addresses of the instruments of a bench file, in its order.
sub instrument_addresses {
    my ($source) = @_;
    open my $in, '<', $source or die "$source: $!\n";
    my ($section, @addresses) = ('');
    while (my $line = <$in>) {
        $section = $1 if $line =~ /^(\w+):/;
        push @addresses, $1 if $section eq 'instruments' && $line =~ /^\s+(?:- )?address:\s*(\d+)\s*$/;
    }
    return @addresses;
}

# Runs `command` with `env` added, at most `limit` seconds; gives its stdout,
# stderr and exit status (the process is killed when it overruns: status -1).
# An `outside` command (a real client: python3, lxi) runs without the
# sanitizer runtimes a sanitizer build preloads into the tests, which are
# for the project's own code.
sub run_command {
    my (%a) = @_;
    local %ENV = (%ENV, %{ $a{env} // {} });
    delete @ENV{qw(LD_PRELOAD ASAN_OPTIONS UBSAN_OPTIONS)} if $a{outside};
    my $err = gensym;
    my $pid = open3(my $in, my $out, $err, @{ $a{command} });
    close $in;
    $running{$pid} = "@{ $a{command} }";
    my %text = (out => '', err => '');
    my $select = IO::Select->new($out, $err);
    my $deadline = time + ($a{limit} // 60);
    while ($select->count) {
        my $left = $deadline - time;
        last if $left <= 0;
        for my $handle ($select->can_read($left)) {
            my $key = $handle == $out ? 'out' : 'err';
            my $got = sysread $handle, $text{$key}, 65536, length $text{$key};
            $select->remove($handle) unless $got;
        }
    }
    my $status;
    if ($select->count) {
        kill 'KILL', $pid;
        waitpid $pid, 0;
        $status = -1;
        $text{err} .= "(killed after $a{limit} s)\n";
    } else {
        waitpid $pid, 0;
        $status = $?;
    }
    delete $running{$pid};
    return ($text{out}, $text{err}, $status);
}

1;
