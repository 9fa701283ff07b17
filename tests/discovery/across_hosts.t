#!/usr/bin/perl
# benchrig-bench --discover on one test host finds the bench benchrig-serve
# serves on another (its SCPI sockets published over mDNS, its VXI-11
# gateway through the port mapper broadcast and the gateway scan, its
# Prologix controller by the address scan, its instruments on USB and on
# serial lines and its chain, through OpenOCD's remote_bitbang, on the
# discovering host) and
# writes a bench file that benchrig-bench accepts, on which the example
# scripts print what they print on the served bench in process, and which
# runs on the simulation too; lxi
# discover (VXI-11 and mDNS) and avahi-browse find the served instruments
# as well. Runs under tests/net_hosts/test_hosts --hosts 2 --daemons
# rpcbind,avahi: host 1 (198.18.0.1) serves, host 2 discovers.
use strict;
use warnings;
use FindBin;
use lib "$FindBin::Bin/../gpib_network/lib";
use File::Temp ();
use Test::More;
use ServedBench qw(start_process stop_process run_command ready_value on_host needs_hosts
  library_perl);

needs_hosts(2, 240);

my $source = $ENV{SOURCE_DIR} // die "SOURCE_DIR is not set\n";
my $server_host = $ENV{TEST_HOST_ADDRESS_1};
my @perl = library_perl();
my $dir = File::Temp->newdir('/tmp/discoveryXXXXXX');

# The served bench: the built-in bench's GPIB instruments and the chain of
# examples/openocd/served_chain.yaml without its board (detection finds
# none), so that the parallel ports are missing on both sides alike.
open my $in, '<', "$source/bench_library/benches/default.yaml" or die "default.yaml: $!\n";
my $gpib_text = '';
while (<$in>) { last if /^jtag:/; $gpib_text .= $_ }
close $in;
open $in, '<', "$source/examples/openocd/served_chain.yaml" or die "served_chain.yaml: $!\n";
my $chain_text = '';
while (<$in>) { last if /^  board:/; $chain_text .= $_ if /^x-cpld:/ .. 0 }
close $in;
like($chain_text, qr/^jtag:\n(?:.*\n)*    - \{<<: \*cpld, name: U2/m, 'the served chain is the example\'s');
my $served_text = $gpib_text . $chain_text;
my $served = "$dir/served.yaml";
open my $out, '>', $served or die "$served: $!\n";
print $out $served_text;
close $out;
my %identity = $served_text =~ /address: (\d+)\n\s+identity: (\S+)/g;
is(scalar keys %identity, 2, 'the served bench has two instruments');

my $server = start_process(
    command => [on_host(1, $ENV{BENCHRIG_SERVE}, '--bench', $served, "--scpi-socket=$server_host:0",
        "--vxi11=$server_host:0", "--prologix-tcp=$server_host:0")],
    lines => 5);
my @ready = @{ $server->{lines} };
my %socket = map { $_ => ready_value($server, qr/^scpi_socket: .* \(GPIB $_\)/) } keys %identity;
my $controller = ready_value($server, qr/^prologix_tcp: /);
my ($published) = grep { /^mdns: published 3 services/ } @ready;
ok($published, 'benchrig-serve publishes its sockets and its gateway over mDNS') or diag "@ready";

# The outside clients.
my ($lxi, $lxi_err) = run_command(command => [on_host(2, $ENV{LXI}, 'discover')], outside => 1,
    limit => 30);
my $first = (sort { $a <=> $b } keys %identity)[0];
like($lxi, qr/Found "\Q$identity{$first}\E" on address \Q$server_host\E/,
    'lxi discover finds the served gateway by the port mapper broadcast') or diag $lxi_err;
my ($lxi_mdns) = run_command(command => [on_host(2, $ENV{LXI}, 'discover', '-m')], outside => 1,
    limit => 30);
for my $address (sort keys %socket) {
    my ($port) = $socket{$address} =~ /::(\d+)::SOCKET$/;
    like($lxi_mdns, qr/at \Q$socket{$address}\E" on address \Q$server_host\E\s+scpi-raw service on port $port/,
        "lxi discover -m finds the socket of GPIB $address");
}
like($lxi_mdns, qr/VXI-11 gateway .* on address \Q$server_host\E\s+vxi-11 service on port 111/,
    'lxi discover -m finds the gateway');
my ($browsed) = run_command(command => [on_host(2, 'avahi-browse', '-art')], outside => 1,
    limit => 30);
for my $address (sort keys %socket) {
    my ($port) = $socket{$address} =~ /::(\d+)::SOCKET$/;
    like($browsed, qr/^= +eth0 IPv4 \S+ \(GPIB $address\) at \Q$socket{$address}\E +_scpi-raw\._tcp +local\n +hostname = \[benchhost-1\.local\]\n +address = \[\Q$server_host\E\]\n +port = \[$port\]\n +txt = \[.*"resource=\Q$socket{$address}\E"/m,
        "avahi-browse -art shows the socket of GPIB $address with its resource");
}
like($browsed, qr/^= +eth0 IPv4 VXI-11 gateway \(gpib0,N\) at TCPIP::\Q$server_host\E::INSTR +_vxi-11\._tcp +local\n(?: +.*\n){2} +port = \[111\]/m,
    'and the gateway, at the port mapper');

# The same bench's instruments as USB instruments on the discovering host
# (benchrig-serve --usbtmc: the driver's files and sysfs on FUSE) and as
# serial instruments on ptys (--asrl), and its chain, which remote_bitbang
# serves on a unix socket only, there too.
my $usb = "$dir/usb";
mkdir $usb or die "$usb: $!\n";
my $lines = "$dir/asrl";
mkdir $lines or die "$lines: $!\n";
my $usb_server = start_process(
    command => [on_host(2, $ENV{BENCHRIG_SERVE}, '--bench', $served, "--usbtmc=$usb",
        "--asrl=$lines", "--remote-bitbang=$dir/chain.sock")],
    lines => 5);
my %line = map { $_ => ready_value($usb_server, qr/^asrl: .* \(GPIB $_\)/) =~ s/^ASRL(.*)::INSTR$/$1/r }
    keys %identity;
my %usb = map { $_ => ready_value($usb_server, qr/^usbtmc: .* \(GPIB $_\)/) } keys %identity;
my @usb_options = ('--usbtmc-sysfs', "$usb/sys", '--usbtmc-devices', "$usb/dev");
# The adapter, named as a user names a probe, the chain left to detection.
my $adapter = "$dir/adapter.yaml";
open $out, '>', $adapter or die "$adapter: $!\n";
print $out "version: 1\nbackends:\n  jtag:\n    name: openocd\n    commands:\n",
    map({ "      - $_\n" } 'adapter driver remote_bitbang', "remote_bitbang host $dir/chain.sock",
        'remote_bitbang port 0'),
    "jtag:\n  chain: detect\n";
close $out;

# The discovery.
my $found = "$dir/found.yaml";
my ($report, $err, $status) = run_command(
    command => [on_host(2, $ENV{BENCHRIG_BENCH_TOOL}, '--discover', '--scan-gateways',
        '--prologix', $controller, @usb_options, (map { ('--serial-line', $_) } sort values %line),
        '--jtag', $adapter, '--write', $found)],
    limit => 120);
is($status, 0, 'benchrig-bench --discover writes the file') or diag $err;
note $report;
is($err, '', 'and says nothing on stderr');
for my $kind (qw(mdns vxi11 gateway-scan serial prologix usbtmc jtag)) {
    like($report, qr/^\Q$kind\E +\d+\.\d\d s of \d+\.\d\d s(?: a \w+)?: /m, "the report times the $kind probe");
}
like($report, qr/^mdns .*: 3 services, 3 identified/m, 'mDNS found both sockets and the gateway')
    or diag $report;
like($report, qr/^vxi11 .* 1 responder, 1 identified/m, 'the broadcast found the gateway');
like($report, qr/^gateway-scan .* 1 host scanned, 2 instruments/m, 'the gateway scan found both');
like($report, qr/^prologix .* 1 controller scanned, 2 instruments/m,
    'the Prologix scan found both');
like($report, qr/^usbtmc .* 2 devices, 2 identified/m, 'the USB probe found both');
like($report, qr/^serial .*: 2 lines asked, 2 instruments, 0 Prologix controllers$/m,
    'the serial probe found both');
like($report, qr/^jtag .*: a chain of 2 devices through openocd$/m, 'the chain is detected');
like($report, qr/^wrote \Q$found\E: 2 instruments, 0 parallel ports, a JTAG chain of 2 devices$/m,
    'it says what it wrote');

my ($checked, $check_err, $check_status) =
    run_command(command => [$ENV{BENCHRIG_BENCH_TOOL}, $found]);
is($check_status, 0, 'benchrig-bench accepts the file') or diag $check_err;
open my $file, '<', $found or die "$found: $!\n";
my $text = do { local $/; <$file> };
close $file;
for my $address (sort keys %identity) {
    like($text, qr/\n  - name: \S+\n    address: $address\n    identity: "\Q$identity{$address}\E"\n    resource: "\Q$socket{$address}\E"\n/,
        "GPIB $address is placed at its socket with its *IDN? as its identity");
    like($text, qr/# found by mdns: _scpi-raw\._tcp .*\Q$socket{$address}\E/,
        "the comment says where GPIB $address was found");
    like($text, qr/# also at TCPIP::\Q$server_host\E::gpib0,$address\::INSTR \(gateway-scan/,
        "and that it answered behind the gateway");
    like($text, qr/# also at GPIB0::$address\::INSTR \(prologix: .*\Q$controller\E/,
        "and behind the controller");
    (my $usb_resource = $usb{$address}) =~ s/::INSTR$/::0::INSTR/;
    like($text, qr/# also at \Q$usb_resource\E \(usbtmc: usbtmc\d in \Q$usb\E\/sys\/class\/usbmisc/,
        "and on USB");
    like($text, qr/# also at ASRL\Q$line{$address}\E::INSTR \(serial: the serial line \Q$line{$address}\E, asked \*IDN\?\)/,
        "and on its serial line");
}
like($text, qr/# also at TCPIP::\Q$server_host\E::INSTR \(vxi11: its port mapper answered/,
    'the gateway\'s inst0 is noted at its instrument');
like($text, qr/^  jtag:\n    name: openocd\n    commands:\n      - "adapter driver remote_bitbang"\n      - "remote_bitbang host \Q$dir\E\/chain\.sock"\n/m,
    'the chain\'s back end is the adapter named');
like($text, qr/^# the chain through openocd, detected in [\d.]+ ms: 2 devices.*\n(?:#.*\n)*jtag:\n  chain:\n    - name: device0\n      ir_length: 6\n      idcode: 0x1A0BC0DD\n    - name: device1\n      ir_length: 6\n      idcode: 0x2A0BC0DD\n/m,
    'and the chain is the one detection finds, as --detect prints it');

# USB alone: the instruments placed on USB, at addresses of their own.
my $found_usb = "$dir/found_usb.yaml";
my ($usb_report, $usb_err, $usb_status) = run_command(
    command => [on_host(2, $ENV{BENCHRIG_BENCH_TOOL}, '--discover', (map { ('--skip', $_) } qw(mdns vxi11)),
        @usb_options, '--write', $found_usb)],
    limit => 60);
is($usb_status, 0, 'the discovery of USB instruments alone writes its file') or diag $usb_err;
my $usb_text = do { local (@ARGV, $/) = $found_usb; <> };
like($usb_text, qr/^    usbtmc_sysfs_root: "\Q$usb\E\/sys"$/m, 'naming where sysfs is');
for my $address (sort keys %identity) {
    (my $usb_resource = $usb{$address}) =~ s/::INSTR$/::0::INSTR/;
    like($usb_text, qr/\n    identity: "\Q$identity{$address}\E"\n    resource: "\Q$usb_resource\E"\n/,
        "GPIB $address is placed on USB");
}

# The examples run on the files as on the served bench in process, but
# for the line in which the chain's clock is the adapter's.
for my $script (qw(gpib_bench.pl bench_survey.pl jtag_chain.pl)) {
    my ($expected, $expected_err, $expected_status) =
        run_command(command => [@perl, "$source/examples/$script"], env => {BENCHRIG_BENCH => $served});
    is($expected_status, 0, "$script runs in process") or diag $expected_err;
    my ($got, $got_err, $got_status) = run_command(
        command => [on_host(2, @perl, "$source/examples/$script")], env => {BENCHRIG_BENCH => $found});
    is($got_status, 0, "$script runs on the file found") or diag $got_err;
    if ($script eq 'jtag_chain.pl') {
        ok($expected =~ s/\ATCK 1000000 Hz\n// && $got =~ s/\ATCK as the adapter sets it\n//,
            'the chain\'s clock is the only line that differs');
    }
    is($got, $expected, "$script prints what it prints in process");
    is($got_err, '', "$script says nothing on stderr");
}
{
    # On USB the instruments are at the addresses discovery gave them, the
    # first free ones in the order sysfs lists them: the served bench's
    # instruments renumbered (and no chain, none asked) so run the same in
    # process.
    my @order = sort { $a <=> $b } keys %identity;
    my %renumbered = map { $order[$_] => $_ + 1 } 0 .. $#order;
    (my $renumbered_text = $gpib_text) =~ s/^(\s+address:) (\d+)$/"$1 " . ($renumbered{$2} \/\/ $2)/gme;
    my $renumbered_bench = "$dir/renumbered.yaml";
    open my $r, '>', $renumbered_bench or die "$renumbered_bench: $!\n";
    print $r $renumbered_text;
    close $r;
    for my $script (qw(gpib_bench.pl bench_survey.pl)) {
        my ($expected) = run_command(command => [@perl, "$source/examples/$script"],
            env => {BENCHRIG_BENCH => $renumbered_bench});
        my ($got, $got_err, $got_status) = run_command(
            command => [on_host(2, @perl, "$source/examples/$script")],
            env => {BENCHRIG_BENCH => $found_usb});
        is($got_status, 0, "$script runs on the USB instruments found") or diag $got_err;
        is($got, $expected, "$script prints what it prints in process on them");
        is($got_err, '', "$script on USB says nothing on stderr");
    }
}

# Without its backends section the file runs on the simulation: each
# instrument answers *IDN? as it did.
(my $simulated_text = $text) =~ s/^backends:\n(?:  .*\n)+//m;
my $simulated = "$dir/simulated.yaml";
open $out, '>', $simulated or die "$simulated: $!\n";
print $out $simulated_text;
close $out;
my $query = 'use Brenholt_6bd5; print Brenholt::gpib_query($_, "*IDN?"), "\n" for @ARGV';
my ($answers) = run_command(command => [@perl, '-e', $query, sort { $a <=> $b } keys %identity],
    env => {BENCHRIG_BENCH => $simulated});
is($answers, join('', map { "$identity{$_}\n" } sort { $a <=> $b } keys %identity),
    'the file on the simulation answers *IDN? as the instruments did');

is(stop_process($usb_server), 0, 'the USB server stops cleanly on SIGTERM');
is(stop_process($server), 0, 'the server stops cleanly on SIGTERM');
done_testing;
