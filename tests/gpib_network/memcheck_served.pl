#!/usr/bin/perl
# memcheck_served.pl KIND...: runs examples/gpib_bench.pl under memcheck
# (tests/valgrind/memcheck, whose reports check_reports.pl reads) through
# each KIND of the library's real GPIB back end (socket, prologix_tcp,
# prologix_pty, asrl, vxi11 — the last in a network namespace with a port
# mapper, tests/net_hosts/in_test_netns) against benchrig-serve, or
# linux_gpib against the stand-in libgpib.so.0 in LINUX_GPIB_STANDIN_DIR, so
# that the back end's own code runs under it too. Exits non-zero when a run
# fails or prints otherwise than in process.
use strict;
use warnings;
use FindBin;
use lib "$FindBin::Bin/lib";
use Cwd qw(abs_path);
use File::Temp ();
use ServedBench qw(start_server stop_process client_bench run_command ready_value);

alarm 600;
$SIG{ALRM} = sub { die "timed out\n" };
my $source = abs_path("$FindBin::Bin/../..");
my $script = "$source/examples/gpib_bench.pl";
my $bench = "$source/bench_library/benches/default.yaml";
my $dir = File::Temp->newdir;
my %how = (
    socket => [['--scpi-socket=127.0.0.1:0'], 2, sub {
        my ($server) = @_;
        ({5 => ready_value($server, qr/\(GPIB 5\)/), 22 => ready_value($server, qr/\(GPIB 22\)/)},
            "  gpib: resources\n");
    }],
    prologix_tcp => [['--prologix-tcp=127.0.0.1:0'], 1, sub { prologix($_[0], 'prologix_tcp') }],
    prologix_pty => [['--prologix-pty='], 1, sub { prologix($_[0], 'prologix_pty') }],
    asrl => [["--asrl=$dir"], 2, sub {
        my ($server) = @_;
        ({5 => ready_value($server, qr/\(GPIB 5\)/), 22 => ready_value($server, qr/\(GPIB 22\)/)},
            "  gpib: resources\n");
    }],
    vxi11 => [['--vxi11=127.0.0.1:0'], 1, sub {
        ({5 => 'TCPIP::127.0.0.1::INSTR', 22 => 'TCPIP::127.0.0.1::gpib0,22::INSTR'},
            "  gpib: resources\n");
    }],
    # No server: the stand-in serves the bench in the script's process.
    linux_gpib => [[], 0, sub {
        ({5 => 'GPIB0::5::INSTR', 22 => 'GPIB0::22::INSTR'},
            "  gpib:\n    name: resources\n    interfaces: [{resource: GPIB0::INTFC, kind: linux-gpib}]\n");
    }, {LD_LIBRARY_PATH => $ENV{LINUX_GPIB_STANDIN_DIR} // ''}],
);
sub prologix {
    my ($server, $service) = @_;
    my $interface = ready_value($server, qr/^$service: /);
    return ({5 => 'GPIB0::5::INSTR', 22 => 'GPIB0::22::INSTR'},
        "  gpib:\n    name: resources\n    interfaces: [\"$interface\"]\n");
}

my ($expected) = run_command(command => [$^X, "-I$ENV{BLIB_DIR}/arch", "-I$ENV{BLIB_DIR}/lib",
    $script], env => {BENCHRIG_BENCH => ''});
my $failed = 0;
for my $kind (@ARGV) {
    my ($services, $lines, $place, $env) = @{ $how{$kind} // die "no kind $kind\n" };
    my $server = @$services ? start_server(services => $services, lines => $lines,
        bench => $bench) : undef;
    my ($resources, $backends) = $place->($server);
    my $client = client_bench(source => $bench, resources => $resources, backends => $backends,
        dir => $dir);
    my ($out, $err, $status) = run_command(command => ["$source/tests/valgrind/memcheck", $script],
        env => {BENCHRIG_BENCH => "$client", %{ $env // {} }}, limit => 300);
    stop_process($server) if $server;
    if ($status != 0 || $out ne $expected) {
        print "$script through $kind under memcheck ... FAILED (status $status)\n$out$err";
        $failed = 1;
    } else {
        print "$script through $kind under memcheck ... ok\n";
    }
}
exit $failed;
