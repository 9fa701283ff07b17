#!/usr/bin/perl
# A bench with an instrument behind a linux-gpib board, on a machine without
# linux-gpib (no libgpib.so.0 anywhere the loader looks): the modules load,
# the instrument on a served SCPI socket of the same bench answers, and the
# board's instrument fails at once, said once on stderr with how to get
# linux-gpib.
use strict;
use warnings;
use FindBin;
use lib "$FindBin::Bin/lib";
use Test::More;
use ServedBench qw(start_server stop_process client_bench run_command ready_value library_perl);

alarm 120;    # a bound on the whole test, whatever hangs
$SIG{ALRM} = sub { die "timed out\n" };

my $source = $ENV{SOURCE_DIR} // die "SOURCE_DIR is not set\n";
my @perl = library_perl();
my $default = "$source/bench_library/benches/default.yaml";
my $dir = File::Temp->newdir;

my $server = start_server(bench => $default, services => ['--scpi-socket=127.0.0.1:0'], lines => 2);
my $client = client_bench(
    source => $default,
    resources => {5 => ready_value($server, qr/^scpi_socket: .* \(GPIB 5\)/), 22 => 'GPIB0::22::INSTR'},
    backends => "  gpib:\n    name: resources\n    interfaces: [{resource: GPIB0::INTFC, kind: linux-gpib}]\n",
    dir => $dir);
my $script = <<'PERL';
use Brenholt_6bd5;
print Brenholt::gpib_query(5, '*IDN?'), "\n";
print "meter: [", Brenholt::gpib_query(22, '*IDN?'), "]\n" for 1 .. 3;
print Brenholt::gpib_query(5, 'VOLT?'), "\n";
PERL
my ($out, $err, $status) = run_command(command => [@perl, '-e', $script],
    env => {BENCHRIG_BENCH => "$client", LD_LIBRARY_PATH => ''});
is($status, 0, 'the script runs to its end');
is($out, "Benchrig,PS-3005,SIM0001,1.0\n" . "meter: []\n" x 3 . "0.000000E+00\n",
    'the socket instrument answers; the one behind the board gets the empty reply');
my @lines = split /\n/, $err;
is(scalar @lines, 1, 'one line on stderr') or diag $err;
like($lines[0] // '', qr{^benchrig: gpib: resources: 22 at GPIB0::INTFC: cannot load libgpib\.so\.0 \(.*\); linux-gpib is not packaged in Debian: .* gpib_config .*; transfers fail with BENCHRIG_E_UNREACHABLE \(-13\)$},
    'it says the library is missing and how to get it');
is(stop_process($server), 0, 'the server stops cleanly on SIGTERM');

done_testing;
