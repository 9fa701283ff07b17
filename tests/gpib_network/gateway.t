#!/usr/bin/perl
# A lab PC as a LAN/GPIB gateway for its instruments, across three test
# hosts (tests/net_hosts/test_hosts, a port mapper on the first two):
# host 1 serves the built-in bench's simulated instruments; host 2 serves a
# bench whose instruments are the resources back end's at host 1 (the
# supply on its SCPI socket, the meter behind its VXI-11 gateway), over
# --scpi-socket, --vxi11 and --prologix-tcp; from host 3, gpib_bench.pl
# through the library prints what it prints in process, pyvisa-py and lxi
# query host 2, and what host 1's supply is set to directly is what they
# read through host 2.
use strict;
use warnings;
use FindBin;
use lib "$FindBin::Bin/lib";
use Test::More;
use ServedBench qw(start_server stop_process client_bench run_command ready_value on_host
  needs_hosts library_perl);

needs_hosts(3);

my $source = $ENV{SOURCE_DIR} // die "SOURCE_DIR is not set\n";
my @perl = library_perl();
my $python = $ENV{DEBIAN_PYTHON3} || '/usr/bin/python3';
my $lxi = $ENV{LXI} || 'lxi';
my $default = "$source/bench_library/benches/default.yaml";
my $dir = File::Temp->newdir;
my ($instruments_host, $gateway_host) = map { $ENV{"TEST_HOST_ADDRESS_$_"} } 1, 2;

# Host 1's simulated instruments and host 2's gateway for them, both fresh.
sub start_both {
    my $instruments = start_server(host => 1, lines => 3,
        services => ["--scpi-socket=$instruments_host:0", "--vxi11=$instruments_host:0"]);
    my $real = client_bench(source => $default, dir => $dir,
        resources => {5 => ready_value($instruments, qr/^scpi_socket: .*\(GPIB 5\)/),
            22 => "TCPIP::${instruments_host}::gpib0,22::INSTR"},
        backends => "  gpib: {name: resources, connect_timeout_ms: 2000}\n");
    my $gateway = start_server(host => 2, bench => "$real", lines => 4,
        services => ["--scpi-socket=$gateway_host:0", "--vxi11=$gateway_host:0",
            "--prologix-tcp=$gateway_host:0"]);
    return ($instruments, $gateway, $real);
}

sub stop_both {
    my ($instruments, $gateway, $name) = @_;
    is(stop_process($gateway), 0, "the gateway stops cleanly ($name)");
    is(stop_process($instruments), 0, "the instruments' server stops cleanly ($name)");
}

my ($expected, $expected_err, $expected_status) =
    run_command(command => [@perl, "$source/examples/gpib_bench.pl"], env => {BENCHRIG_BENCH => $default});
is($expected_status, 0, 'gpib_bench.pl runs in process') or diag $expected_err;

# The library on host 3 through host 2: the supply over VXI-11 and the meter
# on its socket; then the supply on its socket and the meter behind the
# Prologix gateway.
my @ways = (
    ['VXI-11 and a socket', sub {
        my ($gateway) = @_;
        return ({5 => "TCPIP::${gateway_host}::gpib0,5::INSTR",
                22 => ready_value($gateway, qr/^scpi_socket: .*\(GPIB 22\)/)},
            "  gpib: {name: resources, connect_timeout_ms: 2000}\n");
    }],
    ['a socket and Prologix', sub {
        my ($gateway) = @_;
        my $interface = ready_value($gateway, qr/^prologix_tcp: /);
        return ({5 => ready_value($gateway, qr/^scpi_socket: .*\(GPIB 5\)/), 22 => 'GPIB0::22::INSTR'},
            "  gpib:\n    name: resources\n    interfaces: [\"$interface\"]\n");
    }],
);
for my $way (@ways) {
    my ($name, $place) = @$way;
    my ($instruments, $gateway) = start_both();
    my ($resources, $backends) = $place->($gateway);
    my $client = client_bench(source => $default, resources => $resources, backends => $backends,
        dir => $dir);
    my ($out, $err, $status) = run_command(command => [on_host(3, @perl, "$source/examples/gpib_bench.pl")],
        env => {BENCHRIG_BENCH => "$client"});
    is($status, 0, "gpib_bench.pl runs through the gateway ($name)");
    is($out, $expected, "gpib_bench.pl through the gateway prints what it prints in process ($name)");
    is($err, '', "and says nothing on stderr ($name)");
    stop_both($instruments, $gateway, $name);
}

# Real clients on host 3: what the supply is set to on host 1 directly is
# what they read through host 2.
my ($instruments, $gateway) = start_both();
my $supply_direct = ready_value($instruments, qr/^scpi_socket: .*\(GPIB 5\)/);
my $meter_socket = ready_value($gateway, qr/^scpi_socket: .*\(GPIB 22\)/);
my ($meter_port) = $meter_socket =~ /::(\d+)::SOCKET$/;
my $query = "$FindBin::Bin/pyvisa_query.py";
SKIP: {
    skip 'pyvisa-py is not installed', 3
        unless (run_command(command => [$python, '-c', 'import pyvisa, pyvisa_py'], outside => 1))[2] == 0;
    my ($out, $err, $status) = run_command(outside => 1, limit => 60,
        command => [on_host(3, $python, $query, $supply_direct, 'write:*RST;VOLT 1.25;OUTP ON', '*OPC?')]);
    is($out, "1\n", 'pyvisa-py sets the supply on host 1 directly') or diag $err;
    ($out, $err, $status) = run_command(outside => 1, limit => 60,
        command => [on_host(3, $python, $query, "TCPIP::${gateway_host}::gpib0,5::INSTR", 'VOLT?',
            '*IDN?')]);
    is($out, "1.250000E+00\nBenchrig,PS-3005,SIM0001,1.0\n",
        'pyvisa-py reads that setting through the gateway\'s VXI-11 device') or diag $err;
    ($out, $err, $status) = run_command(outside => 1, limit => 60,
        command => [on_host(3, $python, $query, $meter_socket, 'MEAS:VOLT:DC?')]);
    is($out, "1.250000E+00\n", 'pyvisa-py measures it with the meter through the gateway\'s socket')
        or diag $err;
}
SKIP: {
    skip 'lxi-tools is not installed', 2
        unless (eval { (run_command(command => [$lxi, '--version'], outside => 1))[2] == 0 });
    my ($out, $err) = run_command(outside => 1, limit => 30,
        command => [on_host(3, $lxi, 'scpi', '-a', $gateway_host, 'VOLT?')]);
    $out =~ s/\s+\z//;
    is($out, '1.250000E+00', 'lxi scpi reads the setting through the gateway\'s inst0') or diag $err;
    ($out, $err) = run_command(outside => 1, limit => 30,
        command => [on_host(3, $lxi, 'scpi', '--raw', '-a', $gateway_host, '-p', $meter_port, '*IDN?')]);
    $out =~ s/\s+\z//;
    is($out, 'Benchrig,DM-4050,SIM0002,1.0', 'lxi scpi --raw reaches the meter through the gateway')
        or diag $err;
}
stop_both($instruments, $gateway, 'real clients');
done_testing;
