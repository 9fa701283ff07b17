# The simulated bench's own rates: *IDN? and MEAS:VOLT:DC? queries per
# second on the built-in bench, a 1000-bit DR scan's bits per second and pin
# calls per second, all through the library's C functions (sim_rates), each
# beside callgrind's count of instructions per call, which does not vary
# with the machine's load: a slower simulation shows there first.
#   run.pl SIM_RATES VALGRIND OUTPUT_DIR
use strict;
use warnings;

my ($rates, $valgrind, $out) = @ARGV;
die "usage: $0 SIM_RATES VALGRIND OUTPUT_DIR\n" unless defined $out;
mkdir "$out/callgrind";

my @kinds = (
    [idn => '*IDN? at 5 (gpib_query)', 'queries/s', 1],
    [measure => 'MEAS:VOLT:DC? at 22 (gpib_query)', 'queries/s', 1],
    [scan_dr => 'jtag_scan_dr of 1000 bits', 'Mbit/s', 1000],
    [pins => 'VTXScanSetPin + VTXScanGetPin', 'calls/s', 2],
);

# Instructions per call: callgrind counts calls() alone, which makes `count`
# calls after one warm-up call outside it.
sub instructions {
    my ($kind, $per) = @_;
    my $count = 2000;
    my $file = "$out/callgrind/sim_rates.$kind";
    system($valgrind, '--tool=callgrind', '--toggle-collect=calls', "--callgrind-out-file=$file",
        '-q', $rates, $kind, $count) == 0 or die "sim_rates $kind under callgrind failed\n";
    open my $fh, '<', $file or die "$file: $!\n";
    my ($summary) = map { /^summary:\s+(\d+)/ ? $1 : () } <$fh>;
    die "no summary in $file\n" unless defined $summary;
    return $summary / $count / $per;
}

my %timed;
open my $run, '-|', $rates or die "$rates: $!\n";
while (<$run>) {
    chomp;
    my ($kind, @figures) = split /,/;
    $timed{$kind} = \@figures;
}
close $run or die "sim_rates failed\n";

sub shown {
    my ($value, $unit) = @_;
    return sprintf '%.1f', $value / 1e6 if $unit eq 'Mbit/s';
    return $value >= 1e6 ? sprintf('%.2fM', $value / 1e6) : sprintf('%.1fk', $value / 1e3);
}

print "\nThe simulated bench, built-in, through the library's C functions\n";
printf "%-34s %-9s %8s  %-18s %12s\n", 'call', 'unit', 'rate', '(min..max)', 'instr/call';
open my $csv, '>', "$out/sim_rates.csv" or die "$out/sim_rates.csv: $!\n";
print $csv "kind,unit,rate,min,max,instructions_per_call\n";
for my $row (@kinds) {
    my ($kind, $name, $unit, $per_call) = @$row;
    my ($rate, $min, $max) = @{ $timed{$kind} // die "sim_rates gave no $kind\n" };
    # A pin round is two calls, a scan call shifts its bits: instructions
    # per library call either way.
    my $instructions = instructions($kind, $unit eq 'Mbit/s' ? 1 : $per_call);
    printf "%-34s %-9s %8s  %-18s %12.0f\n", $name, $unit, shown($rate, $unit),
        '(' . shown($min, $unit) . '..' . shown($max, $unit) . ')', $instructions;
    print $csv "$kind,$unit,$rate,$min,$max,$instructions\n";
}
close $csv;
