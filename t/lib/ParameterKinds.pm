package ParameterKinds;

# Every converted parameter of the sixteen subs, and what each kind of
# parameter hands the library for a given Perl value, computed through Perl's
# own conversions so that a test compares the frame with Perl, not with a
# number written down by hand.
#
#   signed     pack 'l' takes SvIV and keeps its low 32 bits
#   unsigned   pack 'L' takes SvUV and keeps its low 32 bits
#   byte       the low 8 bits of that
#   truth      Perl's boolean test
#   string     the value's text, as the bytes Perl holds (an upgraded
#              string's UTF-8), up to the first NUL as the library reads it
#   writable   the same as string
#
# pack refuses an infinity or a NaN; for those numeric_reference gives what
# Perl's integer operators get from SvIV and SvUV (bitwise or under "use
# integer", and without it).

use strict;
use warnings;

use Exporter 'import';

our @EXPORT_OK = qw(
    parameters parameters_of_kind reference numeric_reference
    call_with_argument logged_value
);

# sub, its arguments with the one under test as '*', the field under which
# the library's call logs it, and its kind.
my @parameters = (
    [set_debug_gpib      => ['*'],                        level        => 'signed'],
    [set_gpib_timeout    => ['*'],                        timeout_ms   => 'signed'],
    [gpib_write          => ['*', 'X'],                   address      => 'signed'],
    [gpib_write          => [5, '*'],                     command      => 'string'],
    [gpib_read           => ['*'],                        address      => 'signed'],
    [gpib_query          => ['*', 'X?'],                  address      => 'signed'],
    [gpib_query          => [5, '*'],                     command      => 'string'],
    [jtag_set_debug      => ['*'],                        level        => 'signed'],
    [jtag_set_clock      => ['*'],                        clock_hz     => 'signed'],
    [jtag_scan_ir        => ['*', '1'],                   chain_length => 'signed'],
    [jtag_scan_ir        => [1, '*'],                     datain       => 'string'],
    [jtag_scan_dr        => ['*', '1'],                   chain_length => 'signed'],
    [jtag_scan_dr        => [1, '*'],                     datain       => 'string'],
    [read_parallel_port  => ['*'],                        address      => 'unsigned'],
    [write_parallel_port => ['*', 1],                     address      => 'unsigned'],
    [write_parallel_port => [1, '*'],                     value        => 'byte'],
    [VTXScanSetPin       => ['*', 1],                     pin          => 'unsigned'],
    [VTXScanSetPin       => [1, '*'],                     level        => 'truth'],
    [VTXScanGetPin       => ['*'],                        pin          => 'unsigned'],
    [VTXScanSetWaitTime  => ['*'],                        wait_us      => 'signed'],
    [parallel_port_scan  => ['*', 10, 3, '1', 'out'],     si_pin       => 'signed'],
    [parallel_port_scan  => [2, '*', 3, '1', 'out'],      so_pin       => 'signed'],
    [parallel_port_scan  => [2, 10, '*', '1', 'out'],     clk_pin      => 'signed'],
    [parallel_port_scan  => [2, 10, 3, '*', 'out'],       datain       => 'string'],
    [parallel_port_scan  => [2, 10, 3, '1', '*'],         dataout      => 'writable'],
);

sub parameters { return @parameters }

sub parameters_of_kind {
    my %wanted = map { $_ => 1 } @_;
    return grep { $wanted{ $_->[3] } } @parameters;
}

# Calls `code` with a parameter's arguments: fresh copies of the fixed ones
# (parallel_port_scan writes into its dataout) and, in the '*' slot, the
# caller's own scalar itself, aliased, never a copy of it.
sub call_with_argument {
    my ($code, $template) = @_[0, 1];
    no warnings 'numeric';    # "12abc" converts quietly
    my @copies = map { "$_" } @$template;
    my ($slot) = grep { $template->[$_] eq '*' } 0 .. $#$template;
    return $code->(@copies[0 .. $slot - 1], $_[2], @copies[$slot + 1 .. $#copies]);
}

# The value that the library's one call logged under `field`; undef unless
# exactly one call was made.
sub logged_value {
    my ($field) = @_;
    my @calls = BenchDouble::calls();
    return @calls == 1 ? $calls[0]{$field} : undef;
}

# Quietly, as the frame's conversions are compared with these by value.
no warnings qw(numeric uninitialized);

sub text_bytes {
    my $text = "$_[0]";
    utf8::encode($text) if utf8::is_utf8($text);
    $text =~ s/\0.*//s;
    return $text;
}

my %reference = (
    signed   => sub { unpack 'l', pack 'l', $_[0] },
    unsigned => sub { unpack 'L', pack 'L', $_[0] },
    byte     => sub { (unpack 'L', pack 'L', $_[0]) & 0xFF },
    truth    => sub { $_[0] ? 1 : 0 },
    string   => \&text_bytes,
    writable => \&text_bytes,
);

# What a parameter of `kind` hands the library for `value`. The value is used
# as given, so a tied or overloaded one runs its code here too.
sub reference {
    my ($kind, $value) = @_;
    return $reference{$kind}->($value);
}

my %numeric_reference = (
    signed   => sub { use integer; unpack 'l', pack 'l', $_[0] | 0 },
    unsigned => sub { ($_[0] | 0) & 0xFFFFFFFF },
    byte     => sub { ($_[0] | 0) & 0xFF },
);

# As reference, for numbers pack refuses (infinities, NaN) as well.
sub numeric_reference {
    my ($kind, $value) = @_;
    return $numeric_reference{$kind}->($value);
}

1;
