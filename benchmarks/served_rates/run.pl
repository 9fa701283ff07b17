# The served-rate row of scripts/benchmark: *IDN? queries per second that
# benchrig-serve answers for 1, 8 and 64 clients at once (the built-in
# bench's supply, over --scpi-socket and over --vxi11), beside the floor, a
# minimal epoll server giving the same replies (epoll_floor), on 127.0.0.1.
# Both servers get the same load (served_load): for each count, the
# clients are spread over 1, 4 or one thread each, and each server's figure
# is its best layout, so that neither is held back by how the load is
# made. Servers and layouts take turns, round after round; each figure is
# the median of its rounds. --vxi11 needs a port mapper: scripts/benchmark
# runs this in a network namespace with one (tests/net_hosts/in_test_netns).
#   run.pl BENCHRIG_SERVE EPOLL_FLOOR SERVED_LOAD OUTPUT_DIR
use strict;
use warnings;
use IO::Select;
use POSIX ();
use Time::HiRes qw(time);

my ($serve, $floor, $load, $out) = @ARGV;
die "usage: $0 BENCHRIG_SERVE EPOLL_FLOOR SERVED_LOAD OUTPUT_DIR\n" unless defined $out;
my @counts = (1, 8, 64);
my @protocols = qw(scpi vxi11);
my $rounds = 3;
my $seconds = 0.4;
my $goal = 0.8;

my @started;
END { local $?; for (@started) { kill 'TERM', $_; waitpid $_, 0 } }

# Starts `command` and gives its pid and the lines it printed once `done`
# matches them all (within 10 s).
sub start {
    my ($done, @command) = @_;
    pipe(my $from, my $to) or die "pipe: $!\n";
    my $pid = fork // die "fork: $!\n";
    if ($pid == 0) {
        close $from;
        open STDOUT, '>&', $to or POSIX::_exit(126);
        exec @command or POSIX::_exit(127);
    }
    close $to;
    push @started, $pid;
    my $text = '';
    my $select = IO::Select->new($from);
    my $deadline = time + 10;
    until ($done->($text)) {
        die "$command[0] did not get ready: $text\n" if time > $deadline;
        sysread $from, $text, 4096, length $text if $select->can_read(1);
    }
    return ($pid, $text, $from);
}

my (undef, $floor_ready, $floor_out) = start(sub { $_[0] =~ /^vxi11 \d+$/m }, $floor);
my %port = (floor => {}, served => {});
($port{floor}{scpi}) = $floor_ready =~ /^scpi (\d+)$/m;
($port{floor}{vxi11}) = $floor_ready =~ /^vxi11 (\d+)$/m;
my (undef, $served_ready, $served_out) = start(sub { $_[0] =~ /^vxi11: .*\n/m }, $serve,
    '--max-clients=64', '--scpi-socket=127.0.0.1:0', '--vxi11=127.0.0.1:0');
($port{served}{scpi}) = $served_ready =~ /^scpi_socket: \S+ \(GPIB 5\) listening on 127\.0\.0\.1:(\d+)/m;
($port{served}{vxi11}) = $served_ready =~ /^vxi11: listening on 127\.0\.0\.1:(\d+)/m;
die "no ports in:\n$floor_ready$served_ready" unless $port{served}{scpi} && $port{served}{vxi11};

sub layouts { my ($count) = @_; my %seen; grep { !$seen{$_}++ } map { $_ > $count ? $count : $_ } (1, 4, $count) }

my %best;    # server => protocol => count => [best of each round]
for my $round (1 .. $rounds) {
    for my $count (@counts) {
        for my $protocol (@protocols) {
            my %round;
            for my $threads (layouts($count)) {
                for my $server (qw(floor served)) {
                    my $rate = `$load $protocol $port{$server}{$protocol} $count $seconds $threads`;
                    die "served_load against the $server failed\n" if $? != 0;
                    chomp $rate;
                    $round{$server} = $rate if !defined $round{$server} || $rate > $round{$server};
                }
            }
            push @{ $best{$_}{$protocol}{$count} }, $round{$_} for keys %round;
        }
    }
}

sub median { my @s = sort { $a <=> $b } @_; $s[$#s / 2] }
sub thousands { sprintf '%.1fk', $_[0] / 1000 }

print "\n*IDN? queries per second that benchrig-serve answers for clients at once, beside a minimal epoll server\n";
printf "%-8s %7s %12s %12s %8s\n", 'service', 'clients', 'served q/s', 'floor q/s', 'x floor';
open my $csv, '>', "$out/served_rates.csv" or die "$out/served_rates.csv: $!\n";
print $csv "protocol,clients,served_queries_per_second,floor_queries_per_second,ratio\n";
my $lowest;
for my $protocol (@protocols) {
    for my $count (@counts) {
        my $served = median(@{ $best{served}{$protocol}{$count} });
        my $floor_rate = median(@{ $best{floor}{$protocol}{$count} });
        my $ratio = $served / $floor_rate;
        $lowest = $ratio if !defined $lowest || $ratio < $lowest;
        printf "%-8s %7d %12s %12s %8.2f\n", $protocol eq 'scpi' ? 'socket' : 'vxi11', $count,
            thousands($served), thousands($floor_rate), $ratio;
        print $csv "$protocol,$count,$served,$floor_rate,$ratio\n";
    }
}
printf "benchrig-serve against its goal: lowest %.2fx the floor (goal >= %.2f): %s\n", $lowest,
    $goal, $lowest >= $goal ? 'met' : 'MISSED';
