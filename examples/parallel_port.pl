#!/usr/bin/perl
# The parallel ports: checks the loopback plug on LPT2 through the data and
# status registers, then shifts a byte through the shift register that sits
# on three pins of LPT1 and reads the byte back with the next scan.
use strict;
use warnings;
use benchrig_test_gpib_pl_6bd5;    # the subs in main, called unqualified

my $lpt1 = 0x378;
my $lpt2 = 0x278;

# The plug on LPT2 wires data bits to status bits. Busy (status bit 7) reads
# inverted, like the port's own hardware line.
my @plug = (
    # data bit, status bit, inverted
    [0, 3, 0],    # D0 -> nError
    [1, 4, 0],    # D1 -> Select
    [2, 7, 1],    # D2 -> Busy
);
write_parallel_port($lpt2 + 2, 0x00);    # control lines as after power-on
my $failed = 0;
for my $data (0x00, 0x01, 0x02, 0x04, 0x07) {
    write_parallel_port($lpt2, $data);
    my $status = read_parallel_port($lpt2 + 1);
    die "no port at LPT2\n" if $status < 0;
    my @seen = map {
        my ($from, $to, $inverted) = @$_;
        my $expected = (($data >> $from) & 1) ^ $inverted;
        my $got = ($status >> $to) & 1;
        $failed++ if $got != $expected;
        $got == $expected ? 'ok' : 'WRONG';
    } @plug;
    printf "LPT2 data 0x%02X -> status 0x%02X  D0:%s D1:%s D2:%s\n", $data, $status, @seen;
}
die "the loopback plug on LPT2 does not read back\n" if $failed;

# Shift register on LPT1: serial in on pin 2 (D0), clock on pin 3 (D1),
# serial out on pin 10 (nAck). What one scan shifts in, the next reads out.
my $pattern = '10110011';
my $out = '0' x length $pattern;    # the scan-out is written into this string
my $bits = parallel_port_scan(2, 10, 3, $pattern, $out);
die "the scan on LPT1 failed with $bits\n" if $bits != length $pattern;
print "LPT1 scan in $pattern, out $out ($bits bits)\n";
$bits = parallel_port_scan(2, 10, 3, '0' x 8, $out);
print "LPT1 scan in 00000000, out $out ($bits bits)\n";
die "the shift register gave back $out, not $pattern\n" if $out ne $pattern;

printf "read at 0x300 (no port there): %d\n", read_parallel_port(0x300);
