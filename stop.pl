use Time::HiRes qw(time);
use Brenholt_6bd5;
Brenholt::jtag_reset() == 0 or die "reset\n";
my ($pid) = grep { open my $f, '<', "/proc/$_/stat" and (split ' ', <$f>)[3] == $$ } map { m{/proc/(\d+)} ? $1 : () } glob '/proc/[0-9]*';
kill 'STOP', $pid or die "no openocd\n";
my $t = time; my $out = Brenholt::jtag_scan_dr(65, '0' x 65);
printf "SIGSTOPped openocd %d: scan gave '%s' in %.3f s (timeout_ms 1000)\n", $pid, $out, time - $t;
