#!/usr/bin/perl
# benchrig-bench --discover --linux-gpib scans a linux-gpib board through
# the stand-in libgpib.so.0 (tests/linux_gpib_standin, serving the bench
# BENCHRIG_GPIB_STANDIN_BENCH names): the instruments found are placed on
# the board, and the examples print on the file what they print on the
# served bench in process; beside a Prologix controller the controller
# takes the next board and the instruments at one address on both buses
# each their own address; without libgpib.so.0, one note.
use strict;
use warnings;
use FindBin;
use lib "$FindBin::Bin/../gpib_network/lib";
use File::Temp ();
use Test::More;
use ServedBench qw(start_server stop_process run_command ready_value library_perl);

alarm 120;
$SIG{ALRM} = sub { die "timed out\n" };
my $tool = $ENV{BENCHRIG_BENCH_TOOL} // die "BENCHRIG_BENCH_TOOL is not set\n";
my $source = $ENV{SOURCE_DIR} // die "SOURCE_DIR is not set\n";
my $standin = $ENV{LINUX_GPIB_STANDIN_DIR} // die "LINUX_GPIB_STANDIN_DIR is not set\n";
plan skip_all => "no stand-in libgpib.so.0 in $standin (build the linux_gpib_standin target)"
    unless -e "$standin/libgpib.so.0";
my @perl = library_perl();
my $dir = File::Temp->newdir('/tmp/discoveryXXXXXX');
# The built-in bench's GPIB instruments, on the board and in process, so
# that the examples' other families are missing on both sides alike.
open my $in, '<', "$source/bench_library/benches/default.yaml" or die "default.yaml: $!\n";
my $served = "$dir/served.yaml";
open my $out, '>', $served or die "$served: $!\n";
while (<$in>) { last if /^jtag:/; print $out $_ }
close $out;
close $in;
my %board = (LD_LIBRARY_PATH => $standin, BENCHRIG_GPIB_STANDIN_BENCH => $served);

# Runs the discovery with `options` in `env`; gives its report, stderr,
# status and the file's text, once benchrig-bench has accepted the file.
sub discover {
    my ($env, @options) = @_;
    my $file = "$dir/found.yaml";
    unlink $file;
    my ($report, $err, $status) = run_command(
        command => [$tool, '--discover', (map { ('--skip', $_) } qw(mdns vxi11 usbtmc parport)),
            @options, '--write', $file], env => $env, limit => 60);
    my $text = -e $file ? do { local (@ARGV, $/) = $file; <> } : '';
    my (undef, $check_err, $check_status) = run_command(command => [$tool, $file]);
    is($check_status, 0, "the file of --discover @options loads") or diag $check_err, $text;
    return ($report, $err, $status, $text);
}

{
    my ($report, $err, $status, $text) = discover(\%board, '--linux-gpib', 'GPIB0::INTFC');
    is($status, 0, 'the discovery of a board ends well') or diag $err;
    like($report, qr/^linux-gpib +\d+\.\d\d s of 12\.00 s a board: 1 board scanned, 2 instruments$/m,
        'the scan finds the two instruments of the built-in bench') or diag $report;
    like($text, qr/^    interfaces:\n      - "GPIB0::INTFC"   # the linux-gpib board named on the command line\n/m,
        'the board is the bench\'s interface');
    for my $address (5, 22) {
        like($text, qr/# found by linux-gpib: the scan of linux-gpib board GPIB0::INTFC .*\n  - name: \S+\n    address: $address\n    identity: "Benchrig,[^"]+"\n    resource: "GPIB0::$address\::INSTR"\n/,
            "the instrument at $address is placed on the board");
    }
    my $found = "$dir/board.yaml";
    rename "$dir/found.yaml", $found or die "rename: $!\n";
    for my $script (qw(gpib_bench.pl bench_survey.pl)) {
        my ($expected) = run_command(command => [@perl, "$source/examples/$script"],
            env => {BENCHRIG_BENCH => $served});
        my ($got, $got_err, $got_status) = run_command(command => [@perl, "$source/examples/$script"],
            env => {%board, BENCHRIG_BENCH => $found});
        is($got_status, 0, "$script runs on the board found") or diag $got_err;
        is($got, $expected, "$script prints what it prints in process");
        is($got_err, '', "$script says nothing on stderr");
    }
}

{
    # A Prologix controller serving the power bench, its instruments at 5,
    # 9 and 22, beside the board.
    my $server = start_server(bench => "$source/examples/benches/power_characterisation.yaml",
        services => ['--prologix-tcp=127.0.0.1:0'], lines => 1);
    my $controller = ready_value($server, qr/^prologix_tcp: /);
    (my $on_board_1 = $controller) =~ s/^PRLGX-TCPIP\d*::/PRLGX-TCPIP1::/;
    my ($report, $err, $status, $text) = discover(\%board, '--linux-gpib', 'GPIB0::INTFC',
        '--prologix', $controller, '--addresses', '5-22');
    like($report, qr/^prologix .*: 1 controller scanned, 3 instruments$/m, 'the controller is scanned')
        or diag $report;
    like($report, qr/^linux-gpib .*: 1 board scanned, 2 instruments$/m, 'and the board');
    like($text, qr/^      - "\Q$on_board_1\E"   # the Prologix controller named on the command line$/m,
        'the controller takes board 1');
    like($text, qr/^      - "GPIB0::INTFC"   # the linux-gpib board named on the command line$/m,
        'the board named its own');
    for my $address (5, 9, 22) {
        like($text, qr/\n    address: $address\n    identity: "Benchrig,[^"]+"\n    resource: "GPIB1::$address\::INSTR"\n/,
            "the controller's instrument at $address keeps its address");
    }
    for my $address (5, 22) {
        like($text, qr/\n    address: \d+\n    identity: "Benchrig,[^"]+"\n    resource: "GPIB0::$address\::INSTR"\n/,
            "the board's at $address is placed at another");
    }
    is(stop_process($server), 0, 'the controller stops cleanly');
}

{
    my ($report, $err, $status, $text) = discover({}, '--linux-gpib', 'GPIB0::INTFC',
        '--linux-gpib', 'GPIBX::INTFC');
    like($report, qr/^linux-gpib .*: 2 boards scanned, 0 instruments\n +GPIB0::INTFC: no instrument answered \(cannot load libgpib\.so\.0 \(.*\)\n +GPIBX::INTFC: not a linux-gpib board's interface/m,
        'without libgpib.so.0 one note, and a string that is no board one more') or diag $report;
    unlike($text, qr/^instruments:/m, 'and nothing is placed');
}

done_testing;
