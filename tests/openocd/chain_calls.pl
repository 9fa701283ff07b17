#!/usr/bin/perl
# Calls every JTAG and scan-pin sub on whatever chain the bench has and
# prints what each gives, so that two runs (the simulation, and a real
# engine driving the served simulation) can be compared line by line: the
# IDCODE scan after reset, the IR capture, BYPASS, scans longer and shorter
# than the paths, every pin set and read at both levels, a raw scan after
# pin calls.
use strict;
use warnings;
use Brenholt_6bd5;

sub show { print join(' ', @_), "\n" }

show 'power-on DR', Brenholt::jtag_scan_dr(100, '0' x 100);
show 'reset', Brenholt::jtag_reset();
show 'IDCODE DR', Brenholt::jtag_scan_dr(100, '1' x 100);
show 'IR capture', Brenholt::jtag_scan_ir(40, '1' x 40);
show 'BYPASS DR', Brenholt::jtag_scan_dr(16, '0' x 15 . '1');
show 'short IR', Brenholt::jtag_scan_ir(3, '101');
show 'long DR', Brenholt::jtag_scan_dr(1007, '01' x 503 . '1');
show 'reset', Brenholt::jtag_reset();
Brenholt::VTXScanSetWaitTime(5);
for my $pin (0 .. 30) {
    for my $level (1, 0) {
        my $set = Brenholt::VTXScanSetPin($pin, $level);
        show "set $pin $level", $set, map { Brenholt::VTXScanGetPin($_) } 0 .. 30;
    }
}
show 'DR after pins', Brenholt::jtag_scan_dr(100, '0' x 100);
show 'reset', Brenholt::jtag_reset();
show 'DR after reset', Brenholt::jtag_scan_dr(100, '0' x 100);
