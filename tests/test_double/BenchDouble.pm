package BenchDouble;

use strict;
use warnings;

our $VERSION = '0.00';

require XSLoader;
XSLoader::load('BenchDouble');

# The log as a list of calls, oldest first: each a hash of the function's
# name (fn) and every recorded field, strings unescaped to their bytes and
# pointers as plain numbers.
sub calls {
    my @calls;
    for my $line (split /\n/, BenchDouble::log()) {
        my ($fn, @fields) = split / /, $line;
        my %call = (fn => $fn);
        for my $field (@fields) {
            my ($key, $value) = $field =~ /\A([^=]+)=(.*)\z/s
                or die "unreadable field '$field' in '$line'\n";
            if ($value =~ /\A"(.*)"\z/s) {
                ($value = $1) =~ s/\\x([0-9a-f]{2})/chr hex $1/ge;
            } elsif ($key =~ /_ptr\z/) {
                no warnings 'portable';    # pointers are 64 bits wide
                $value = $value eq '(nil)' ? 0 : hex $value;
            }
            $call{$key} = $value;
        }
        push @calls, \%call;
    }
    return @calls;
}

# Sets the reply bytes of gpib_read and gpib_query, given as bytes.
sub set_reply {
    my ($bytes) = @_;
    BenchDouble::set_reply_hex(unpack 'H*', $bytes) == length $bytes
        or die "the double refused a reply of " . length($bytes) . " bytes\n";
}

# Sets the bytes written into the scan-out buffer of the JTAG scans, and
# over the dataout string of parallel_port_scan, given as bytes.
sub set_scan_out {
    my ($bytes) = @_;
    BenchDouble::set_scan_out_hex(unpack 'H*', $bytes) == length $bytes
        or die "the double refused a scan-out of " . length($bytes) . " bytes\n";
}

1;

__END__

=head1 NAME

BenchDouble - control of the instrument library's test double

=head1 DESCRIPTION

Every call of one of the library's sixteen functions is recorded, and
answers with what was set here. C<reset()> forgets the log and the answers;
C<set_result(function, value)> and C<result(function)> set and read a
function's int result (set_result gives 0 for an unknown name);
C<set_reply_hex(hex)> sets the raw bytes written into the GPIB reply buffer,
C<set_scan_out_hex(hex)> those of the scan-out (C<set_reply(bytes)> and
C<set_scan_out(bytes)> take the bytes themselves), C<set_level(level)> the
level byte of VTXScanGetPin; C<log()> is the log text, one line per call,
C<call_count()> the number of calls, C<live_scalars()> the number of
scalars that the interpreter holds.

=cut
