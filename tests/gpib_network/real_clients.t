#!/usr/bin/perl
# Real clients query benchrig-serve's simulated instruments, which shows the
# server speaks their protocols: pyvisa-py and lxi-tools' `lxi scpi`, over
# the SCPI sockets (argument `socket`) or, in a network namespace with its
# own port mapper (tests/net_hosts/in_test_netns), over VXI-11 (`vxi11`).
# Under CI the clients must be installed (scripts/install-deps does it);
# elsewhere a missing one is skipped.
use strict;
use warnings;
use FindBin;
use lib "$FindBin::Bin/lib";
use Test::More;
use ServedBench qw(start_server stop_process run_command ready_value);

my $kind = shift // die "usage: $0 socket|vxi11\n";
alarm 120;
$SIG{ALRM} = sub { die "timed out\n" };

my $python = $ENV{DEBIAN_PYTHON3} || '/usr/bin/python3';
my $lxi = $ENV{LXI} || 'lxi';
my %have = (
    pyvisa => (run_command(command => [$python, '-c', 'import pyvisa, pyvisa_py'], limit => 30, outside => 1))[2] == 0,
    lxi => (eval { (run_command(command => [$lxi, '--version'], limit => 10, outside => 1))[2] == 0 }) // 0,
);
for my $client (sort keys %have) {
    next if $have{$client};
    die "$client is missing under CI: scripts/install-deps installs it\n" if $ENV{CI};
}

my $supply_id = 'Benchrig,PS-3005,SIM0001,1.0';
my $meter_id = 'Benchrig,DM-4050,SIM0002,1.0';

my ($server, $supply, $meter, @lxi_address);
if ($kind eq 'socket') {
    $server = start_server(services => ['--scpi-socket=127.0.0.1:0'], lines => 2);
    $supply = ready_value($server, qr/\(GPIB 5\)/);
    $meter = ready_value($server, qr/\(GPIB 22\)/);
    my ($port) = $supply =~ /::(\d+)::SOCKET$/;
    @lxi_address = ('--raw', '-a', '127.0.0.1', '-p', $port);
} elsif ($kind eq 'vxi11') {
    $server = start_server(services => ['--vxi11=127.0.0.1:0'], lines => 1);
    # inst0 is the bench's first instrument, the supply; lxi knows no other.
    $supply = 'TCPIP::127.0.0.1::INSTR';
    $meter = 'TCPIP::127.0.0.1::gpib0,22::INSTR';
    @lxi_address = ('-a', '127.0.0.1');
} else {
    die "no kind $kind\n";
}

SKIP: {
    skip 'pyvisa-py is not installed', 3 unless $have{pyvisa};
    my $query = "$FindBin::Bin/pyvisa_query.py";
    my ($out, $err, $status) = run_command(
        command => [$python, $query, $supply, '*IDN?', 'write:*RST;VOLT 3.3;OUTP ON', 'VOLT?',
            'write:FOO', 'SYST:ERR?', 'SYST:ERR?'],
        limit => 60, outside => 1);
    is($status, 0, "pyvisa-py talks to the supply at $supply") or diag $err;
    is($out, "$supply_id\n3.300000E+00\n-113,\"Undefined header\"\n0,\"No error\"\n",
        'pyvisa-py gets the identity, a setting and the error queue');
    ($out, $err, $status) =
        run_command(command => [$python, $query, $meter, '*IDN?', 'MEAS:VOLT:DC?'], limit => 60,
            outside => 1);
    is($out, "$meter_id\n3.300000E+00\n",
        'pyvisa-py reads the meter wired to the supply at the voltage it set') or diag $err;
}

SKIP: {
    skip 'lxi-tools is not installed', 2 unless $have{lxi};
    my ($out, $err, $status) =
        run_command(command => [$lxi, 'scpi', @lxi_address, '*IDN?'], limit => 30, outside => 1);
    is($status, 0, "lxi scpi @lxi_address runs") or diag $err;
    $out =~ s/\s+\z//;
    is($out, $supply_id, 'lxi scpi gets the supply\'s identity');
}

is(stop_process($server), 0, 'the server stops cleanly on SIGTERM');
done_testing;
