#!/usr/bin/perl
# The library's deadlines over a slow network: host 1 of test_hosts serves
# the built-in bench (--scpi-socket and --vxi11, a port mapper of its own)
# behind a link that delays each way by 50 ms; host 2 queries its supply
# through the library, over VXI-11 and over its SCPI socket: at a 200 ms
# timeout a query gets its reply; at 60 ms it gives up at its deadline; the
# next query gets its own reply, not the late one.
use strict;
use warnings;
use FindBin;
use lib "$FindBin::Bin/lib";
use Test::More;
use ServedBench qw(start_server stop_process client_bench run_command ready_value on_host
  needs_hosts library_perl);

needs_hosts(2);
my $source = $ENV{SOURCE_DIR} // die "SOURCE_DIR is not set\n";
my @perl = library_perl();
my $default = "$source/bench_library/benches/default.yaml";
my $dir = File::Temp->newdir;
my $far = $ENV{TEST_HOST_ADDRESS_1};
my $identity = 'Benchrig,PS-3005,SIM0001,1.0';
# What a busy machine may add to a deadline before the call returns.
my $slack_ms = 100;

my $server = start_server(host => 1, lines => 3,
    services => ["--scpi-socket=$far:0", "--vxi11=$far:0"]);
my %resources = (
    vxi11 => "TCPIP::${far}::gpib0,5::INSTR",
    socket => ready_value($server, qr/^scpi_socket: .*\(GPIB 5\)/),
);
for my $transport (qw(vxi11 socket)) {
    my $client = client_bench(source => $default, dir => $dir,
        resources => {5 => $resources{$transport}, 22 => "TCPIP::${far}::gpib0,22::INSTR"},
        backends => "  gpib: {name: resources, connect_timeout_ms: 1000}\n");
    my ($out, $err, $status) = run_command(env => {BENCHRIG_BENCH => "$client"},
        command => [on_host(2, @perl, "$FindBin::Bin/timed_queries.pl", '1000:5:*IDN?',
            '200:5:*IDN?', '60:5:*IDN?', '200:5:*ESE 77;*ESE?', '200:5:*IDN?')]);
    is($status, 0, "the queries run over $transport") or diag $err;
    my @lines = map { [split / /, $_, 4] } split /\n/, $out;
    is(scalar @lines, 5, "every query over $transport gives its line") or next;
    diag "$transport: $_" for split /\n/, $out;
    my ($first, $slow, $quick, $next, $last) = @lines;
    is($first->[3], $identity, "the first query over $transport gets its reply");
    cmp_ok($slow->[2], '>=', 95, "a query over $transport takes the link's round trip");
    is($slow->[3], $identity, "at a 200 ms timeout the query over $transport gets its reply");
    is($quick->[3], '-', "at 60 ms the query over $transport gets none");
    cmp_ok($quick->[2], '>=', 59, "it gives up at its deadline, not before ($transport)");
    cmp_ok($quick->[2], '<', 60 + $slack_ms, "nor long after it ($transport)");
    is($next->[3], '77', "the next query over $transport gets its own reply, not the late one");
    is($last->[3], $identity, "and so does the one after it ($transport)");
    # A timed-out read is a result, not a fault; VXI-11's write waits for its
    # device's answer, so there the write is what gives up, with one line.
    my @said = grep { /\S/ } split /\n/, $err;
    if ($transport eq 'vxi11') {
        is(scalar @said, 1, 'one line over VXI-11') or diag $err;
        like($said[0] // '', qr/no answer to device_write in time/, 'saying the write gave up');
    } else {
        is($err, '', 'nothing on stderr over the socket');
    }
}
is(stop_process($server), 0, 'the server stops cleanly');
done_testing;
