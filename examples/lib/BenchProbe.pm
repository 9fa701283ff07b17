package BenchProbe;
# What the example scripts learn from the bench through the subs, so that
# each runs on whatever bench has its family: the GPIB addresses that
# listen and which of them is a supply or a meter, the devices of the JTAG
# chain and the length of its instruction path, the parallel ports that
# answer; and the one line a script prints for a family the bench lacks.
#
#   use BenchProbe 'Brenholt_6bd5';    # the module whose subs it calls
#
# The scripts find it with `use lib "$FindBin::Bin/lib"` (examples/benches:
# "$FindBin::Bin/../lib").
use strict;
use warnings;
use File::Temp ();

our @EXPORT = qw(skipped gpib_listeners gpib_answers gpib_roles chain_devices chain_ir
    parallel_ports);

# Imports the module's subs and result codes into this package, and this
# package's functions into the script's.
sub import {
    my (undef, $module) = @_;
    die "use BenchProbe MODULE: name the module whose subs to call\n" unless $module;
    $module->import(':all');
    my $caller = caller;
    no strict 'refs';
    *{"${caller}::$_"} = \&{"BenchProbe::$_"} for @EXPORT;
    return;
}

# The line a script prints for what it leaves out on a bench without
# `family` ('GPIB bus', 'JTAG chain', 'parallel port').
sub skipped {
    my ($what, $family) = @_;
    print "$what: skipped, the bench has no $family (BENCHRIG_E_NO_FAMILY)\n";
    return;
}

# The GPIB addresses (1 to 30) where an instrument listens, as a reference
# to their list, or undef when the bench has no GPIB bus. An empty write
# sends no message but still addresses the instrument, so it costs a
# timeout only where nothing listens; the sub returns nothing, so the
# library's debug lines, caught from stderr meanwhile, say which writes went
# through, or that the bench has no bus. It leaves the GPIB timeout short:
# the caller sets its own.
my $probe_timeout_ms = 20;
sub gpib_listeners {
    my $log = File::Temp->new;
    open my $saved, '>&', \*STDERR or die "cannot keep stderr: $!\n";
    open STDERR, '>', $log->filename or die "cannot redirect stderr: $!\n";
    set_gpib_timeout($probe_timeout_ms);
    set_debug_gpib(1);
    gpib_write($_, '') for 1 .. 30;
    set_debug_gpib(0);
    open STDERR, '>&', $saved or die "cannot restore stderr: $!\n";
    open my $lines, '<', $log->filename or die "cannot read the debug lines: $!\n";
    my (@listening, $no_bus);
    for (<$lines>) {
        push @listening, $1 if /^gpib: write (\d+) "" \(0 bytes\)$/;
        $no_bus = 1 if /^gpib: write \d+: .* \((-?\d+)\)$/ && $1 == BENCHRIG_E_NO_FAMILY();
    }
    return $no_bus ? undef : \@listening;
}

# Whether the instrument at `address` takes the query `query`: asked
# together with *OPC?, which every IEEE 488.2 instrument answers at once, a
# query it takes puts its reply before the 1, and one it does not take
# leaves an error in its queue and only the 1.
sub gpib_answers {
    my ($address, $query) = @_;
    return gpib_query($address, "$query;*OPC?") =~ /\A.+;1\z/s;
}

# Of the `listeners`, the first that takes VOLT? (a supply) and the first
# other that takes CONF? (a meter), as a hash of the roles found, with the
# error queues of those that took a query they did not know emptied again
# (*CLS). Only queries are sent, so no setting and no reading changes.
sub gpib_roles {
    my (@listeners) = @_;
    my (%role, %refused);
    for my $address (@listeners) {
        for my $try ([supply => 'VOLT?'], [meter => 'CONF?']) {
            my ($name, $query) = @$try;
            next if defined $role{$name} || grep { $_ == $address } values %role;
            if (gpib_answers($address, $query)) {
                $role{$name} = $address;
            } else {
                $refused{$address} = 1;
            }
        }
        last if keys %role == 2;
    }
    gpib_write($_, '*CLS') for sort { $a <=> $b } keys %refused;
    return \%role;
}

# The chain's devices from the TDI end, each an IDCODE or undef for one in
# BYPASS, read from a data scan after the reset the caller made: every
# device shows its IDCODE, or one BYPASS bit 0 without one, and the ones
# shifted in behind them read as the IDCODE 0xFFFFFFFF that ends the chain.
sub chain_devices {
    my $length = 1007;    # the longest scan there is
    my $out = jtag_scan_dr($length, '1' x $length);
    die "data scan refused: $out\n" if $out =~ /^ERROR:/;
    my @bits = reverse split //, $out;    # in the order they left TDO
    my @devices;
    while (@bits >= 32 || (@bits && $bits[0] eq '0')) {
        if ($bits[0] eq '0') {
            shift @bits;
            push @devices, undef;
            next;
        }
        my $idcode = oct('0b' . join '', reverse splice @bits, 0, 32);
        return reverse @devices if $idcode == 0xFFFFFFFF;
        push @devices, $idcode;
    }
    die "the chain's end was not found in $length bits\n";
}

# The chain's instruction path: its length in bits and what the registers
# capture (scan text, TDI end on the left), from one instruction scan that
# shifts a 0 and then ones: out of TDO come the captured bits, then the 0.
# The registers are left all ones, BYPASS in every device. An adapter that
# gives no IR scan-out refuses the scan: then the length is undef and the
# capture the library's "ERROR: ..." text.
sub chain_ir {
    my $length = 1007;
    my $out = jtag_scan_ir($length, '1' x ($length - 1) . '0');
    return (undef, $out) if $out =~ /^ERROR:/;
    # Left of the 0 that went in stand only the ones shifted in after it.
    my $at = index $out, '0';
    die "no 0 came out of TDO in an instruction scan of $length bits: is TDO stuck at 1?\n"
        if $at < 0;
    die "the instruction registers hold more than " . ($length - 2) . " bits\n" if $at == 0;
    my $ir_length = $length - 1 - $at;
    die "no instruction register on the chain\n" if $ir_length == 0;
    return ($ir_length, substr $out, $at + 1);
}

# The base addresses of the parallel ports that answer, the legacy ones
# first in their LPT order, then any other in the I/O space; undef when the
# bench has no parallel port. A port is its three registers from its base
# on, and ports do not overlap, so the lowest address of each run that
# reads is a base.
my @legacy_ports = (0x378, 0x278, 0x3BC);
sub parallel_ports {
    return undef if read_parallel_port($legacy_ports[0]) == BENCHRIG_E_NO_FAMILY();
    my @bases;
    for (my $address = 0; $address <= 0xFFFF; ++$address) {
        next if read_parallel_port($address) < 0;
        push @bases, $address;
        $address += 2;
    }
    my %legacy = map { $legacy_ports[$_] => $_ } 0 .. $#legacy_ports;
    return [sort { ($legacy{$a} // @legacy_ports) <=> ($legacy{$b} // @legacy_ports) or $a <=> $b }
        @bases];
}

1;
