#!/usr/bin/perl
# benchrig-bench --discover keeps every probe within its deadline and says
# what it could not reach, on one host's loopback (tests/gpib_network/
# in_test_netns: only lo, a port mapper of its own, no avahi-daemon): a
# host without avahi, a VXI-11 server that answers the broadcast and then
# nothing, a Prologix scan cut off by its deadline, a controller nothing
# listens at and one that is no interface string; serial lines, the silent
# ones within the serial probe's deadline; adapters a chain is detected
# through that stall, are not there or do not load; each run still writes a
# file benchrig-bench accepts.
use strict;
use warnings;
use FindBin;
use lib "$FindBin::Bin/../gpib_network/lib";
use File::Temp ();
use IO::Socket::INET;
use IO::Socket::UNIX;
use Socket qw(inet_aton pack_sockaddr_in);
use Test::More;
use Time::HiRes qw(time);
use ServedBench qw(start_process start_server stop_process run_command ready_value);

alarm 200;
$SIG{ALRM} = sub { die "timed out\n" };
my $tool = $ENV{BENCHRIG_BENCH_TOOL} // die "BENCHRIG_BENCH_TOOL is not set\n";
my $dir = File::Temp->newdir('/tmp/discoveryXXXXXX');

# Runs the discovery with `options`; gives its report, stderr, status, the
# file's text and how long it took.
sub discover {
    my @options = @_;
    my $file = "$dir/found.yaml";
    unlink $file;
    my $start = time;
    my ($report, $err, $status) = run_command(
        command => [$tool, '--discover', '--skip', 'parport', '--skip', 'usbtmc', @options,
            '--write', $file], limit => 60);
    my $took = time - $start;
    my $text = -e $file ? do { local (@ARGV, $/) = $file; <> } : '';
    my (undef, $check_err, $check_status) = run_command(command => [$tool, $file]);
    is($check_status, 0, "the file of --discover @options loads") or diag $check_err, $text;
    return ($report, $err, $status, $text, $took);
}

# Seconds a probe kind took, from the report.
sub took { my ($report, $kind) = @_; $report =~ /^\Q$kind\E +(\d+\.\d\d) s of/m ? $1 : -1 }

{
    my ($report, $err, $status, $text) = discover('--skip', 'vxi11');
    is($status, 0, 'with nothing to find the discovery ends well');
    like($report, qr/^mdns .*nothing browsed\n +cannot reach avahi-daemon \(/m,
        'a host without avahi-daemon is one note');
    like($text, qr/^version: 1\n\z/m, 'and the file holds no instrument');
}

{
    # A VXI-11 core channel registered with the port mapper that takes the
    # connection and answers nothing.
    my $silent = IO::Socket::INET->new(LocalAddr => '127.0.0.1', LocalPort => 0, Listen => 4,
        ReuseAddr => 1) or die "listen: $!\n";
    my $udp = IO::Socket::INET->new(Proto => 'udp') or die "udp: $!\n";
    my $set = pack 'N*', 0x5eed, 0, 2, 100000, 2, 1, 0, 0, 0, 0, 0x0607AF, 1, 6, $silent->sockport;
    $udp->send($set, 0, pack_sockaddr_in(111, inet_aton('127.0.0.1'))) or die "send: $!\n";
    my $answer = '';
    $udp->recv($answer, 100);
    is(length $answer, 28, 'the port mapper took the registration');
    my ($report, $err, $status, $text, $took) =
        discover('--skip', 'mdns', '--listen-ms', '400', '--identity-timeout-ms', '500');
    my $vxi11 = took($report, 'vxi11');
    like($report, qr/^vxi11 .* 1 responder, 0 identified/m, 'the silent server answers the broadcast')
        or diag $report;
    cmp_ok($vxi11, '>=', 0.85, 'its *IDN? is waited for');
    cmp_ok($vxi11, '<', 1.4, 'no longer than the listening time and the identity timeout');
    like($text, qr/^# Found and not placed:\n#   TCPIP::127\.0\.0\.1::INSTR \(vxi11: its port mapper answered the VXI-11 broadcast .*\): \S/m,
        'the file says it gave no identity, and why');
    unlike($text, qr/^instruments:/m, 'and places nothing');
    $udp->send(pack('N*', 0x5eee, 0, 2, 100000, 2, 2, 0, 0, 0, 0, 0x0607AF, 1, 6, 0),
        0, pack_sockaddr_in(111, inet_aton('127.0.0.1')));
    $udp->recv($answer, 100);
}

{
    my $server = start_server(services => ['--prologix-tcp=127.0.0.1:0'], lines => 1);
    my $controller = ready_value($server, qr/^prologix_tcp: /);
    # Addresses 3 and 4 wait their timeout, 5 answers, 6 on wait theirs
    # until the deadline.
    my ($report, $err, $status, $text) = discover('--skip', 'mdns', '--skip', 'vxi11',
        '--prologix', $controller, '--prologix', 'PRLGX-TCPIP::127.0.0.1::1::INTFC',
        '--prologix', 'PRLGX-SOMETHING::x::INTFC',
        '--addresses', '3-30', '--scan-timeout-ms', '100', '--deadline', 'prologix=900');
    my $prologix = took($report, 'prologix');
    like($report, qr/^prologix .* 3 controllers scanned, 1 instrument/m, 'the scan finds 5 in time')
        or diag $report;
    like($report, qr/the scan's deadline passed before address (\d+)/, 'and is cut off by its deadline');
    cmp_ok($prologix, '<', 1.05, 'within its deadline');
    like($report, qr/PRLGX-TCPIP1::127\.0\.0\.1::1::INTFC: no instrument answered \(cannot connect to 127\.0\.0\.1:1: connection refused\)/,
        'a controller nothing listens at is one note');
    like($report, qr/PRLGX-SOMETHING::x::INTFC: \S/, 'and one that is none too');
    like($text, qr/interfaces:\n      - "\Q$controller\E" .*\ninstruments:\n(?:  #.*\n)+  - name: ps_3005\n    address: 5\n.*\n    resource: "GPIB0::5::INSTR"\n/,
        'the instrument found is placed behind its controller');
    unlike($text, qr/address: 22/, 'and nothing past the deadline');
    is(stop_process($server), 0, 'the controller stops cleanly');
}

{
    # A Prologix GPIB-USB on a pty, named as its serial line, a serial
    # instrument on another and a line that is not there.
    my $server = start_server(services => ["--prologix-pty=$dir/gpib-usb"], lines => 1);
    # The power bench's instruments, so that its supply is another than the
    # one behind the controller.
    my $silent = start_server(bench => "$ENV{SOURCE_DIR}/examples/benches/power_characterisation.yaml",
        services => ["--asrl=$dir"], lines => 3);
    my ($report, $err, $status, $text) = discover('--skip', 'mdns', '--skip', 'vxi11',
        '--serial-line', "$dir/gpib-usb", '--serial-line', "$dir/supply",
        '--serial-line', "$dir/none", '--addresses', '5-5', '--identity-timeout-ms', '400');
    like($report, qr/^serial .*: 3 lines asked, 1 instrument, 1 Prologix controller$/m,
        'the instrument answers *IDN? and the controller ++ver') or diag $report;
    like($report, qr/cannot open \Q$dir\E\/none: /, 'a line that is not there too');
    like($report, qr/^prologix .* 1 controller scanned, 1 instrument/m,
        'the controller found is scanned');
    like($text, qr/interfaces:\n      - "PRLGX-ASRL::\Q$dir\E\/gpib-usb::INTFC"   # the Prologix controller found on its serial line: .*Prologix/,
        'and is the bench\'s interface');
    like($text, qr/    address: 5\n.*\n    resource: "GPIB0::5::INSTR"\n/, 'its instrument placed behind it');
    like($text, qr/# found by serial: the serial line \Q$dir\E\/supply, asked \*IDN\?\n  - name: ps_6010\n    address: 1\n.*\n    resource: "ASRL\Q$dir\E\/supply::INSTR"\n/,
        'the serial instrument placed on its line');
    is(stop_process($silent), 0, 'the serial instruments stop cleanly');
    is(stop_process($server), 0, 'the GPIB-USB stops cleanly');
}

{
    # Serial lines on which nothing answers, each a pty held open by a
    # process that never writes: the first is asked *IDN? and ++ver in full,
    # the second within what is left of the probe's deadline, the third not
    # at all.
    my @quiet = map { "$dir/quiet$_" } 1 .. 3;
    my $holder = start_process(lines => 3, command => ['/usr/bin/python3', '-c', <<'PY', @quiet]);
import os, pty, sys, time
held = []
for link in sys.argv[1:]:
    master, slave = pty.openpty()
    held += [master, slave]
    os.symlink(os.ttyname(slave), link)
    print(link, flush=True)
time.sleep(60)
PY
    my ($report, $err, $status, $text) = discover('--skip', 'mdns', '--skip', 'vxi11',
        '--skip', 'prologix', (map { ('--serial-line', $_) } @quiet),
        '--identity-timeout-ms', '300', '--deadline', 'serial=800');
    my $serial = took($report, 'serial');
    like($report, qr/^serial .*: 3 lines asked, 0 instruments, 0 Prologix controllers$/m,
        'three silent lines are asked') or diag $report;
    like($report, qr/\Q$quiet[0]\E: no Prologix controller answered \+\+ver within 300 ms/,
        'the first is asked in full');
    like($report, qr/\Q$quiet[1]\E: no (?:Prologix controller answered \+\+ver within \d+ ms|\*IDN\? reply; not asked \+\+ver, the probe's deadline had passed)$/m,
        'the second within what is left');
    like($report, qr/\Q$quiet[2]\E: not asked, the probe's deadline had passed/,
        'the third is not asked once the deadline has passed');
    cmp_ok($serial, '>=', 0.75, 'the silent lines are waited for');
    cmp_ok($serial, '<', 1.05, 'within the deadline');
    unlike($text, qr/^instruments:/m, 'and nothing is placed');
    stop_process($holder);
}

SKIP: {
    skip 'no openocd', 1 unless grep { -x "$_/openocd" } split /:/, $ENV{PATH};
    # Adapters a chain is detected through: a remote_bitbang peer that takes
    # the connection and answers nothing (cut off by the deadline, its
    # OpenOCD ended with it), a socket nothing listens at (OpenOCD does not
    # start), and a file that does not load.
    my $stalled = IO::Socket::UNIX->new(Local => "$dir/stalled.sock", Listen => 1)
        or die "listen: $!\n";
    my $adapter = sub {
        my ($name, $socket) = @_;
        open my $out, '>', "$dir/$name.yaml" or die "$name.yaml: $!\n";
        print $out "version: 1\nbackends:\n  jtag:\n    name: openocd\n    commands: [adapter driver remote_bitbang, remote_bitbang host $socket, remote_bitbang port 0]\njtag:\n  chain: detect\n";
        close $out;
        return "$dir/$name.yaml";
    };
    my @cases = (
        [$adapter->('stalled', "$dir/stalled.sock"), 1500,
            qr/no chain through openocd: detection did not end within the probe's deadline\n/, 1.4, 1.75],
        [$adapter->('absent', "$dir/absent.sock"), 15000,
            qr/no chain placed, 0 devices read through openocd\n +the chain through openocd could not be read: openocd: openocd did not start: /, 0, 5],
        ["$dir/no-such.yaml", 15000, qr/no chain: \Q$dir\E\/no-such\.yaml does not load\n +\S/, 0, 0.5],
    );
    for my $case (@cases) {
        my ($file, $deadline, $said, $least, $most) = @$case;
        my ($report, $err, $status, $text) = discover('--skip', 'mdns', '--skip', 'vxi11',
            '--jtag', $file, '--deadline', "jtag=$deadline");
        my $jtag = took($report, 'jtag');
        like($report, qr/^jtag +\d+\.\d\d s of [\d.]+ s: $said/m, "$file: one note") or diag $report;
        cmp_ok($jtag, '>=', $least, "$file: waited for");
        cmp_ok($jtag, '<', $most, "$file: within its deadline");
        unlike($text, qr/^(?:jtag|backends):/m, "$file: no chain placed");
    }
    # No OpenOCD of the stalled adapter outlives the discovery.
    my @left = grep {
        my $pid = $_;
        my $cmdline = do { local (@ARGV, $/) = "/proc/$pid/cmdline"; eval { <> } } // '';
        my $state = do { local (@ARGV, $/) = "/proc/$pid/stat"; eval { <> } } // '';
        $cmdline =~ /\Q$dir\E\/stalled\.sock/ && $state !~ /\) Z /;
    } map { m{/proc/(\d+)$} ? $1 : () } glob '/proc/[0-9]*';
    is("@left", '', 'the stalled adapter\'s OpenOCD was ended with its detection');
}

done_testing;
