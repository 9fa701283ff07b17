#!/usr/bin/perl
# Two scripts on two test hosts sharing one served instrument under
# VXI-11 locks (test_hosts: host 1 serves the built-in bench with --vxi11
# and a port mapper of its own; hosts 2 and 3 run the scripts through the
# library). With `lock: session` each script holds the meter's lock for its
# run, so the second waits for the first to end and their transfers never
# interleave: thousands of settings, each read back as a separate call,
# each its own. While pyvisa-py holds the lock, a script locked out gets
# BENCHRIG_E_UNREACHABLE at its lock time, with one line, and so does one
# without a lock at its GPIB timeout.
use strict;
use warnings;
use FindBin;
use lib "$FindBin::Bin/lib";
use File::Temp ();
use IO::Select;
use POSIX qw(:sys_wait_h);
use Test::More;
use Time::HiRes qw(time sleep);
use ServedBench qw(start_process start_server stop_process client_bench run_command on_host
  needs_hosts library_perl);

needs_hosts(3);
my $source = $ENV{SOURCE_DIR} // die "SOURCE_DIR is not set\n";
my @perl = library_perl();
my $python = $ENV{DEBIAN_PYTHON3} || '/usr/bin/python3';
my $default = "$source/bench_library/benches/default.yaml";
my $dir = File::Temp->newdir;
my $far = $ENV{TEST_HOST_ADDRESS_1};
my $meter = "TCPIP::${far}::gpib0,22::INSTR";
my $rounds = 1500;

# A bench of the built-in one whose instruments are host 1's, the meter
# with `lock`, and `settings` for the back end.
sub bench_with_lock {
    my ($lock, $settings) = @_;
    my $file = client_bench(source => $default, dir => $dir,
        resources => {5 => "TCPIP::${far}::gpib0,5::INSTR", 22 => $meter},
        backends => "  gpib: {name: resources$settings}\n");
    my $text = do { local (@ARGV, $/) = ("$file"); <> };
    $text =~ s/(resource: "\Q$meter\E"\n)/$1    lock: $lock\n/ or die "no meter in $file\n";
    open my $out, '>', "$file" or die "$file: $!\n";
    print $out $text;
    close $out;
    return $file;
}

# Runs each command (on its host) at once; gives [stdout, stderr, status]
# for each, killing what is still running after `limit` seconds.
sub run_together {
    my ($limit, @commands) = @_;
    my @runs;
    for my $command (@commands) {
        my ($out, $err) = (File::Temp->new, File::Temp->new);
        my $pid = fork // die "fork: $!\n";
        if ($pid == 0) {
            open STDOUT, '>', "$out" or POSIX::_exit(126);
            open STDERR, '>', "$err" or POSIX::_exit(126);
            open STDIN, '<', '/dev/null' or POSIX::_exit(126);
            exec @$command or POSIX::_exit(127);
        }
        push @runs, {pid => $pid, out => $out, err => $err};
    }
    my $deadline = time + $limit;
    for my $run (@runs) {
        while (waitpid($run->{pid}, WNOHANG) == 0) {
            if (time > $deadline) { kill 'KILL', $run->{pid}; waitpid $run->{pid}, 0; last }
            sleep 0.02;
        }
        $run->{status} = $?;
    }
    return map {
        [do { local (@ARGV, $/) = ("$_->{out}"); <> } // '', do { local (@ARGV, $/) = ("$_->{err}"); <> } // '',
            $_->{status}]
    } @runs;
}

my $server = start_server(host => 1, lines => 1, services => ["--vxi11=$far:0"]);

# Two scripts at once, each holding the meter's lock for its run.
my $session = bench_with_lock('session', ', lock_timeout_ms: 30000');
my @results = run_together(90, map {
    [on_host($_ + 2, 'env', "BENCHRIG_BENCH=$session", @perl, "$FindBin::Bin/shared_instrument.pl", 22,
        $rounds, $_)]
} 0, 1);
my @spans;
for my $i (0, 1) {
    my ($out, $err, $status) = @{ $results[$i] };
    is($status, 0, "script $i on host " . ($i + 2) . " runs") or diag $err;
    my ($first, $last, $made, $wrong) = split ' ', $out // '';
    is($made, $rounds, "script $i made its $rounds rounds");
    is($wrong, 0, "every value script $i read back was its own");
    is($err, '', "script $i says nothing on stderr");
    push @spans, [$first // 0, $last // 0];
}
my ($a, $b) = sort { $a->[0] <=> $b->[0] } @spans;
cmp_ok($b->[0], '>', $a->[1], 'the second script got its first reply after the first had ended')
    or diag sprintf 'spans %.3f..%.3f and %.3f..%.3f', @$a, @$b;

# pyvisa-py holds the meter's lock: a script waiting 300 ms for it, and one
# taking no lock at a 200 ms timeout, are both locked out.
SKIP: {
    skip 'pyvisa-py is not installed', 8
        unless (run_command(command => [$python, '-c', 'import pyvisa, pyvisa_py'], outside => 1))[2] == 0;
    my $release = "$dir/release";
    my $holder = start_process(lines => 1,
        command => [on_host(2, 'env', '-u', 'LD_PRELOAD', '-u', 'ASAN_OPTIONS', $python,
            "$FindBin::Bin/pyvisa_hold_lock.py", $meter, $release)]);
    is($holder->{lines}[0], 'locked', 'pyvisa-py takes the meter\'s lock');
    my $waiting = bench_with_lock('session', ', lock_timeout_ms: 300');
    my $unlocked = bench_with_lock('none', '');
    my @steps = ('200:22:*IDN?', '200:22:*IDN?');
    my ($out, $err, $status) = run_command(env => {BENCHRIG_BENCH => "$waiting"},
        command => [on_host(3, @perl, "$FindBin::Bin/timed_queries.pl", @steps)]);
    my @lines = map { [split / /, $_, 4] } split /\n/, $out;
    is(join(',', map { $_->[3] } @lines), '-,-', 'a script waiting 300 ms for the lock gets no replies');
    cmp_ok($lines[0][2] // 0, '>=', 300, 'its first call waited the lock time');
    my @said = grep { /\S/ } split /\n/, $err;
    is(scalar @said, 1, 'it says so once') or diag $err;
    like($said[0] // '', qr/22 at \Q$meter\E: device gpib0,22 is locked by another link: no lock within 300 ms.*BENCHRIG_E_UNREACHABLE \(-13\)/,
        'naming the lock and the result');
    ($out, $err, $status) = run_command(env => {BENCHRIG_BENCH => "$unlocked"},
        command => [on_host(3, @perl, "$FindBin::Bin/timed_queries.pl", @steps)]);
    @lines = map { [split / /, $_, 4] } split /\n/, $out;
    is(join(',', map { $_->[3] } @lines), '-,-', 'a script taking no lock gets no replies either');
    @said = grep { /\S/ } split /\n/, $err;
    like(join("\n", @said), qr/\A[^\n]*device_write: error 11 \(device locked by another link\)[^\n]*BENCHRIG_E_UNREACHABLE \(-13\)[^\n]*\z/,
        'and one line naming the lock') or diag $err;
    open my $touch, '>', $release or die "$release: $!\n";
    close $touch;
    my $freed = '';
    my $select = IO::Select->new($holder->{out});
    my $until = time + 10;
    while ($freed !~ /\n/ && time < $until) {
        last unless $select->can_read($until - time);
        last unless sysread $holder->{out}, $freed, 64, length $freed;
    }
    is($freed, "unlocked\n", 'pyvisa-py frees the lock');
    stop_process($holder);
}
is(stop_process($server), 0, 'the server stops cleanly');
done_testing;
