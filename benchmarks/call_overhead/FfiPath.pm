# The measured subs through FFI::Platypus, attached to the instrument
# library's functions the way a Perl user would write it: the library is
# found by its name, so LD_LIBRARY_PATH picks the build.
package FfiPath;
use strict;
use warnings;
use FFI::Platypus 2.00;

my $ffi = FFI::Platypus->new(api => 2, lib => 'libBenchrig_JTAGUSB_GPIB32_PPort.so');

$ffi->attach(read_parallel_port => ['uint'] => 'int');
$ffi->attach(write_parallel_port => ['uint', 'uint'] => 'int');
$ffi->attach(jtag_reset => [] => 'int');
# The scan-out lands in the caller's own dataout string.
$ffi->attach(parallel_port_scan => ['int', 'int', 'int', 'string', 'string'] => 'int');
# The library writes the reply into a buffer of its capacity; the sub returns
# the text up to its NUL.
$ffi->attach(gpib_query => ['int', 'string', 'int', 'string'] => 'int', sub {
    my ($call, $address, $command) = @_;
    my $reply = "\0" x 1024;
    $call->($address, $command, length $command, $reply);
    return unpack 'Z*', $reply;
});

1;
