# The GPIB socket benchmark: gpib_query round trips per second through the
# library's socket back end (Brenholt_6bd5 on a bench file placing the
# supply on `resources`), against the same served instrument (benchrig-serve
# --scpi-socket, the built-in bench's supply on 127.0.0.1), beside a
# minimal C++ send/receive loop (the floor) and pyvisa-py's query. The
# three take turns, round after round; each path's figure is the median of
# its rounds.
#   benchmark.pl BUILD_DIR SOURCE_DIR
use strict;
use warnings;
use File::Temp ();
use IO::Select;
use POSIX qw(:sys_wait_h);
use Time::HiRes qw(time sleep);

my ($build, $source) = @ARGV;
my $out = "$build/benchmark";
my $rounds = 7;
my %queries = (library => 20000, floor => 20000, pyvisa => 10000);
my $python = -x '/usr/bin/python3' ? '/usr/bin/python3' : 'python3';

pipe(my $from, my $to) or die "pipe: $!\n";
my $server = fork // die "fork: $!\n";
if ($server == 0) {
    close $from;
    open STDOUT, '>&', $to or POSIX::_exit(126);
    exec "$build/bin/benchrig-serve", '--scpi-socket=127.0.0.1:0' or POSIX::_exit(127);
}
close $to;
# The server's end leaves this script's exit status as it was: a run that
# died fails the benchmark.
END { if ($server) { local $?; kill 'TERM', $server; waitpid $server, 0 } }
my $ready = '';
my $select = IO::Select->new($from);
my $deadline = time + 10;
while ($ready !~ /\(GPIB 5\).*\n/) {
    die "benchrig-serve did not start\n" if time > $deadline;
    sysread $from, $ready, 4096, length $ready if $select->can_read(1);
}
my ($resource, $port) = $ready =~ /\(GPIB 5\).*: (TCPIP::127\.0\.0\.1::(\d+)::SOCKET)/;

my $bench = File::Temp->new(SUFFIX => '.yaml');
print $bench "version: 1\nbackends:\n  gpib: resources\ninstruments:\n"
  . "  - {name: supply, address: 5, resource: \"$resource\"}\n";
close $bench;

my %command = (
    library => ['env', "BENCHRIG_BENCH=$bench", $^X, "-I$source/blib/arch", "-I$source/blib/lib",
        "$source/benchmarks/gpib_socket/library_client.pl", 5, $queries{library}],
    floor => ["$out/gpib_floor_client", '127.0.0.1', $port, $queries{floor}],
    pyvisa => [$python, "$source/benchmarks/gpib_socket/pyvisa_client.py", $resource,
        $queries{pyvisa}],
);
my %rates;
for my $round (1 .. $rounds) {
    for my $path (qw(library floor pyvisa)) {
        open my $run, '-|', @{ $command{$path} } or die "$path: $!\n";
        my $rate = <$run>;
        close $run or die "$path failed\n";
        chomp $rate;
        push @{ $rates{$path} }, $rate;
    }
}
sub median { my @s = sort { $a <=> $b } @_; $s[$#s / 2] }
sub thousands { sprintf '%.1fk', $_[0] / 1000 }

my %median = map { $_ => median(@{ $rates{$_} }) } keys %rates;
my %name = (
    library => 'Brenholt_6bd5 gpib_query',
    floor => 'C++ send/receive loop',
    pyvisa => 'pyvisa-py query',
);
print "\ngpib_query round trips through a SCPI socket to benchrig-serve's supply on 127.0.0.1\n";
printf "%-26s %10s  %-20s %8s\n", 'path', 'queries/s', '(min..max)', 'x floor';
open my $csv, '>', "$out/gpib_socket.csv" or die "$out/gpib_socket.csv: $!\n";
print $csv "path,queries_per_second,min,max\n";
for my $path (qw(library floor pyvisa)) {
    my @sorted = sort { $a <=> $b } @{ $rates{$path} };
    printf "%-26s %10s  %-20s %8.2f\n", $name{$path}, thousands($median{$path}),
        '(' . thousands($sorted[0]) . '..' . thousands($sorted[-1]) . ')',
        $median{$path} / $median{floor};
    print $csv "$path,$median{$path},$sorted[0],$sorted[-1]\n";
}
my $to_floor = $median{library} / $median{floor};
my $to_pyvisa = $median{library} / $median{pyvisa};
printf "\nBrenholt_6bd5 through the socket back end against its goals:\n"
  . "  %.2fx the floor (goal >= 0.90), %.2fx pyvisa-py (goal >= 3.0): %s\n",
    $to_floor, $to_pyvisa, ($to_floor >= 0.9 && $to_pyvisa >= 3.0) ? 'met' : 'MISSED';
printf "  (the floor itself is %.2fx pyvisa-py against this server)\n",
    $median{floor} / $median{pyvisa};
