# The measured subs as plain Perl subs of the same shape: the same arguments
# taken from @_ and a result of the same kind, with no library behind them.
package PurePath;
use strict;
use warnings;

sub read_parallel_port { my ($address) = @_; return $address & 0xFF }

sub write_parallel_port { my ($address, $value) = @_; return }

sub gpib_query { my ($address, $command) = @_; return '1.000000E+00' }

sub parallel_port_scan {
    my ($si_pin, $so_pin, $clk_pin, $datain, $dataout) = @_;
    substr($_[4], 0, length $datain) = $datain;
    return length $datain;
}

sub jtag_reset { return 0 }

1;
