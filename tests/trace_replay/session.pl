#!/usr/bin/perl
# A bench session that calls each of the sixteen subs, printing what every
# one returns. With the argument "mismatch" its third call goes to another
# address, so that a replay of the recorded session stops matching there.
use strict;
use warnings;
use Brenholt_6bd5;

my $variant = shift // 'recorded';
$| = 1;

sub show { print join(q{ }, @_), "\n" }

Brenholt::set_debug_gpib(0);
Brenholt::set_gpib_timeout(0);    # a read with nothing queued fails at once
show 'idn', Brenholt::gpib_query(5, "*IDN?\n");
Brenholt::gpib_write(5, 'VOLT 3.3;OUTP ON');
show 'meter', Brenholt::gpib_query($variant eq 'mismatch' ? 5 : 22, 'MEAS:VOLT:DC?');
Brenholt::gpib_write(5, 'SYST:ERR?');
show 'error', Brenholt::gpib_read(5);
show 'nothing queued', Brenholt::gpib_read(5);
Brenholt::gpib_write(5, qq{"odd" \\ bytes\t\x01});

Brenholt::jtag_set_debug(1);    # the bench prints its JTAG moves on stderr
show 'reset', Brenholt::jtag_reset();
show 'clock', Brenholt::jtag_set_clock(999999);
show 'ir', Brenholt::jtag_scan_ir(12, '1' x 12);
show 'dr', Brenholt::jtag_scan_dr(8, '00000001');
Brenholt::jtag_set_debug(0);

Brenholt::write_parallel_port(0x278, 0x01);
show 'status', Brenholt::read_parallel_port(0x279);

Brenholt::VTXScanSetWaitTime(0);
show 'set pin', Brenholt::VTXScanSetPin(11, 1);
show 'get pin', Brenholt::VTXScanGetPin(1);
show 'no pin', Brenholt::VTXScanGetPin(99);

my $out = 'x' x 10;
show 'pport scan', Brenholt::parallel_port_scan(2, 10, 3, '10110011', $out), $out;
show 'pport scan', Brenholt::parallel_port_scan(2, 10, 3, '00000000', $out), $out;
