#!/usr/bin/perl
# Measures the per-call cost of five subs, one of each shape, through four
# paths to the same no-op instrument library, and reports it as one table,
# a CSV file and a PNG plot of calls per second and instructions per call.
# Run through scripts/benchmark, which builds what this needs into BUILD_DIR:
#
#   benchmark.pl BUILD_DIR CHECKOUT
#
# Figures per sub and path:
#   calls/s        median of nine timed loops, with their min..max
#   instr/call     valgrind callgrind's instruction count of a run of 11000
#                  calls less that of a run of 1000, over 10000
#   allocs/call    heap allocations counted the same way (LD_PRELOAD counter)
use strict;
use warnings;
use File::Path qw(make_path);
use List::Util qw(max);

my ($build_dir, $checkout) = @ARGV;
die "usage: $0 BUILD_DIR CHECKOUT\n" unless defined $checkout;

my @subs  = qw(read_parallel_port write_parallel_port gpib_query parallel_port_scan jtag_reset);
my @paths = qw(module floor ffi perl);
my %path_label = (
    module => 'Brenholt_6bd5',
    floor  => 'xsubpp floor',
    ffi    => 'FFI::Platypus',
    perl   => 'pure Perl',
);

my $timed_calls = 300_000;
my $timed_runs  = 9;
my @counted_calls = (1000, 11000);

my $work = "$build_dir/runs";
make_path($work);

# Every run sees only the no-op library and a fixed hash seed, so that the
# counted runs differ in nothing but their number of calls.
$ENV{LD_LIBRARY_PATH}   = "$build_dir/noop";
$ENV{PERL_HASH_SEED}    = 0;
$ENV{PERL_PERTURB_KEYS} = 0;
my @perl = ($^X, "-I$checkout/blib/arch", "-I$checkout/blib/lib", "-I$build_dir/floor",
            "$checkout/benchmarks/call_overhead/run_calls.pl");

# Runs the commands as child processes, at most $jobs at a time.
sub run_all {
    my ($jobs, @commands) = @_;
    my %running;
    for my $command (@commands) {
        if (keys %running >= $jobs) {
            my $pid = wait;
            die "a run failed: @{$running{$pid}}\n" if $?;
            delete $running{$pid};
        }
        my $pid = fork // die "fork: $!\n";
        if ($pid == 0) {
            my ($env, @argv) = @$command;
            @ENV{keys %$env} = values %$env;
            open STDOUT, '>', '/dev/null';
            open STDERR, '>', '/dev/null';
            exec @argv or exit 127;
        }
        $running{$pid} = [@$command[1 .. $#$command]];
    }
    while (keys %running) {
        my $pid = wait;
        die "a run failed: @{$running{$pid}}\n" if $?;
        delete $running{$pid};
    }
}

sub slurp {
    my ($file) = @_;
    open my $in, '<', $file or die "cannot read $file: $!\n";
    local $/;
    return scalar <$in>;
}

# The counted runs: callgrind and the allocation counter, in parallel.
my @commands;
for my $path (@paths) {
    for my $sub (@subs) {
        for my $calls (@counted_calls) {
            my $name = "$work/$path.$sub.$calls";
            push @commands,
                [{}, 'valgrind', '--tool=callgrind', "--callgrind-out-file=$name.callgrind",
                 @perl, $path, $sub, $calls],
                [{LD_PRELOAD => "$build_dir/malloc_count.so", MALLOC_COUNT_FILE => "$name.allocs"},
                 @perl, $path, $sub, $calls];
        }
    }
}
my $cores = `nproc` || 2;
print "counting instructions and allocations (", scalar @commands, " runs)...\n";
run_all(max(1, $cores - 1), @commands);

my %figure;
my $call_difference = $counted_calls[1] - $counted_calls[0];
for my $path (@paths) {
    for my $sub (@subs) {
        my (@instructions, @allocations);
        for my $calls (@counted_calls) {
            my $name = "$work/$path.$sub.$calls";
            my ($total) = slurp("$name.callgrind") =~ /^(?:summary|totals):\s*(\d+)/m
                or die "no instruction total in $name.callgrind\n";
            push @instructions, $total;
            push @allocations, slurp("$name.allocs") =~ /(\d+)/;
        }
        $figure{$path}{$sub}{instructions} = ($instructions[1] - $instructions[0]) / $call_difference;
        $figure{$path}{$sub}{allocations}  = ($allocations[1] - $allocations[0]) / $call_difference;
    }
}

# The timed runs, one at a time so that they do not compete for the machine.
print "timing $timed_runs loops of $timed_calls calls per sub and path...\n";
for my $sub (@subs) {
    open my $out, '-|', @perl, join(',', @paths), $sub, $timed_calls, $timed_runs
        or die "cannot run the timed loops: $!\n";
    my %rates;
    for (<$out>) { push @{$rates{$1}}, $2 if /^(\w+) (\d+)$/ }
    close $out or die "the timed loops of $sub failed\n";
    for my $path (@paths) {
        my @rates = sort { $a <=> $b } @{$rates{$path} // []};
        die "the timed loops of $path $sub gave no $timed_runs rates\n" unless @rates == $timed_runs;
        @{$figure{$path}{$sub}}{qw(median min max)} = ($rates[$#rates / 2], $rates[0], $rates[-1]);
    }
}

# The table, with ratios to the floor.
my @table;
for my $sub (@subs) {
    my $floor = $figure{floor}{$sub};
    for my $path (@paths) {
        my $f = $figure{$path}{$sub};
        push @table, {
            sub => $sub, path => $path, %$f,
            speed_vs_floor        => $f->{median} / $floor->{median},
            instructions_vs_floor => $f->{instructions} / $floor->{instructions},
        };
    }
}

my $format = "%-20s %-14s %10s  %-21s %6s %11s %6s %12s\n";
printf $format, 'sub', 'path', 'calls/s', '(min..max)', 'x floor', 'instr/call', 'x floor',
    'allocs/call';
for my $row (@table) {
    printf $format, $row->{sub}, $path_label{$row->{path}},
        sprintf('%.2fM', $row->{median} / 1e6),
        sprintf('(%.2fM..%.2fM)', $row->{min} / 1e6, $row->{max} / 1e6),
        sprintf('%.2f', $row->{speed_vs_floor}),
        sprintf('%.0f', $row->{instructions}),
        sprintf('%.2f', $row->{instructions_vs_floor}),
        sprintf('%.2f', $row->{allocations});
}

# The goals of the project's modules, checked against the figures.
print "\nBrenholt_6bd5 against its goals:\n";
for my $sub (@subs) {
    my ($module, $floor, $ffi) = map { $figure{$_}{$sub} } qw(module floor ffi);
    my $instruction_goal = $sub eq 'gpib_query' ? 0.80 : 1.00;
    my $speed_goal       = $sub eq 'gpib_query' ? 4.0  : 2.5;
    my $allocation_goal  = $sub eq 'gpib_query' ? 1    : 0;
    my $instructions = $module->{instructions} / $floor->{instructions};
    my $speed        = $module->{median} / $ffi->{median};
    my $met = $instructions <= $instruction_goal && $speed >= $speed_goal
        && $module->{allocations} <= $allocation_goal;
    printf "  %-20s instructions %.2fx floor (goal <= %.2f), calls/s %.2fx FFI::Platypus"
        . " (goal >= %.1f), %.2f allocations/call (goal <= %d): %s\n",
        $sub, $instructions, $instruction_goal, $speed, $speed_goal, $module->{allocations},
        $allocation_goal, $met ? 'met' : 'MISSED';
}

my $csv = "$build_dir/call_overhead.csv";
open my $out, '>', $csv or die "cannot write $csv: $!\n";
print $out join(',', qw(sub path calls_per_second min_calls_per_second max_calls_per_second
                        calls_per_second_vs_floor instructions_per_call instructions_vs_floor
                        allocations_per_call)), "\n";
for my $row (@table) {
    printf $out "%s,%s,%.0f,%.0f,%.0f,%.3f,%.1f,%.3f,%.3f\n", $row->{sub}, $row->{path},
        @$row{qw(median min max speed_vs_floor instructions instructions_vs_floor allocations)};
}
close $out;

# The plot, two panels of one bar per path for each sub: calls per second
# (min..max as error bars), which vary with the machine's load, and
# instructions per call, which do not.
my $data = "$build_dir/call_overhead.dat";
open my $dat, '>', $data or die "cannot write $data: $!\n";
for my $sub (@subs) {
    print $dat join(' ', $sub,
        (map { my $f = $figure{$_}{$sub}; map { $_ / 1e6 } @$f{qw(median min max)} } @paths),
        (map { sprintf '%.0f', $figure{$_}{$sub}{instructions} } @paths)), "\n";
}
close $dat;
my $png = "$build_dir/call_overhead.png";
my $rate_columns = join ', ', map {
    my $base = 2 + 3 * $_;
    sprintf "'%s' using %d:%d:%d%s title '%s'", $data, $base, $base + 1, $base + 2,
        $_ == 0 ? ':xtic(1)' : '', $path_label{$paths[$_]}
} 0 .. $#paths;
my $instruction_columns = join ', ', map {
    sprintf "'%s' using %d%s title '%s'", $data, 2 + 3 * @paths + $_,
        $_ == 0 ? ':xtic(1)' : '', $path_label{$paths[$_]}
} 0 .. $#paths;
open my $plot, '|-', 'gnuplot' or die "cannot run gnuplot: $!\n";
print $plot <<"GNUPLOT";
set terminal pngcairo size 1000,1000 font ',10' noenhanced
set output '$png'
set multiplot layout 2,1
set style data histograms
set style fill solid 0.8 border -1
set yrange [0:*]
set grid ytics
set key top right
set title 'Calls per second per sub and path (median of $timed_runs loops; bars: min..max)'
set ylabel 'million calls per second'
set style histogram errorbars gap 2 lw 1
plot $rate_columns
set title 'Instructions per call (callgrind; the loop around the call included)'
set ylabel 'instructions per call'
set style histogram clustered gap 2
plot $instruction_columns
unset multiplot
GNUPLOT
close $plot or die "gnuplot failed\n";

print "\nwritten: $csv\n         $png\n";
