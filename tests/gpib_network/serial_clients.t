#!/usr/bin/perl
# pyvisa-py, through pyserial, queries the instruments benchrig-serve
# serves as serial instruments (--asrl=DIR): each on a pty of its own,
# opened by the resource its ready line names (ASRL<DIR>/<name>::INSTR).
# Under CI pyvisa-py and pyserial must be installed (scripts/install-deps
# does it); elsewhere the test is skipped without them.
use strict;
use warnings;
use FindBin;
use lib "$FindBin::Bin/lib";
use File::Temp qw(tempdir);
use Test::More;
use ServedBench qw(start_server stop_process run_command ready_value);

alarm 120;
$SIG{ALRM} = sub { die "timed out\n" };

my $python = $ENV{DEBIAN_PYTHON3} || '/usr/bin/python3';
my $have = (run_command(command => [$python, '-c', 'import pyvisa, pyvisa_py, serial'],
    limit => 30, outside => 1))[2] == 0;
if (!$have) {
    die "pyvisa-py or pyserial is missing under CI: scripts/install-deps installs them\n"
        if $ENV{CI};
    plan skip_all => 'pyvisa-py with pyserial is not installed';
}

my $dir = tempdir('benchrig-asrl-XXXXXX', TMPDIR => 1, CLEANUP => 1);
my $server = start_server(services => ["--asrl=$dir"], lines => 2);
my $supply = ready_value($server, qr/\(GPIB 5\)/);
my $meter = ready_value($server, qr/\(GPIB 22\)/);
is($supply, "ASRL$dir/supply::INSTR", 'the supply\'s ready line names its resource');

my $query = "$FindBin::Bin/pyvisa_query.py";
my ($out, $err, $status) = run_command(
    command => [$python, $query, $supply, '*IDN?', 'write:*RST;VOLT 3.3;OUTP ON', 'VOLT?',
        'write:FOO', 'SYST:ERR?', 'SYST:ERR?'],
    limit => 60, outside => 1);
is($status, 0, "pyvisa-py talks to the supply at $supply") or diag $err;
is($out, "Benchrig,PS-3005,SIM0001,1.0\n3.300000E+00\n-113,\"Undefined header\"\n0,\"No error\"\n",
    'pyvisa-py gets the identity, a setting and the error queue over the serial line');
($out, $err, $status) = run_command(command => [$python, $query, $meter, '*IDN?', 'MEAS:VOLT:DC?'],
    limit => 60, outside => 1);
is($out, "Benchrig,DM-4050,SIM0002,1.0\n3.300000E+00\n",
    'pyvisa-py reads the meter wired to the supply at the voltage it set') or diag $err;

is(stop_process($server), 0, 'the server stops cleanly on SIGTERM');
ok(!-e "$dir/supply" && !-e "$dir/meter", 'the links to the ptys go with the server');
done_testing;
