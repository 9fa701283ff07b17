package BenchTest;

# Puts a test in front of the instrument library's test double.
#
# The double is found in $ENV{BENCH_DOUBLE_DIR}, or in build/tests/test_double
# under the checkout. The dynamic loader reads LD_LIBRARY_PATH only when a
# process starts, so unless it already begins with the double's lib/
# directory, loading this module sets it and runs the test again with the
# same perl, @INC and arguments. The modules then load the double instead of
# the instrument library that their RUNPATH names, and BenchDouble controls
# that one instance.

use strict;
use warnings;

use Cwd ();
use Exporter 'import';
use File::Basename ();
use POSIX ();
use Storable ();

our @EXPORT_OK = qw(
    instrument_modules instrument_subs gpib_subs all_instrument_subs
    module_library boot_sub in_child capture_stdout
    only_call buffer_address
);

my $checkout = Cwd::abs_path(
    join(q{/}, File::Basename::dirname(__FILE__), q{..}, q{..}));

our $DOUBLE_DIR = Cwd::abs_path($ENV{BENCH_DOUBLE_DIR}
    // join(q{/}, $checkout, 'build', 'tests', 'test_double'));
our $DOUBLE_LIB_DIR = defined $DOUBLE_DIR ? "$DOUBLE_DIR/lib" : undef;
our $DOUBLE_LIBRARY = defined $DOUBLE_DIR ? "$DOUBLE_LIB_DIR/libBenchrig_JTAGUSB_GPIB32_PPort.so" : undef;

unless (defined $DOUBLE_LIBRARY && -f $DOUBLE_LIBRARY && -f "$DOUBLE_DIR/BenchDouble.pm") {
    die "the instrument library's test double is not built in "
        . ($ENV{BENCH_DOUBLE_DIR} // "$checkout/build/tests/test_double")
        . ": build the project first, or set BENCH_DOUBLE_DIR\n";
}

my ($first_dir) = split /:/, $ENV{LD_LIBRARY_PATH} // '';
if (!defined $first_dir || $first_dir ne $DOUBLE_LIB_DIR) {
    die "LD_LIBRARY_PATH is still not led by $DOUBLE_LIB_DIR after a new start\n"
        if $ENV{BENCH_TEST_REEXEC};
    $ENV{BENCH_TEST_REEXEC} = 1;
    $ENV{LD_LIBRARY_PATH} = join ':', $DOUBLE_LIB_DIR, grep length, $ENV{LD_LIBRARY_PATH} // ();
    $ENV{BENCH_DOUBLE_DIR} = $DOUBLE_DIR;
    exec $^X, ($^W ? '-w' : ()), (map "-I$_", grep !ref, @INC), $0, @ARGV
        or die "cannot run $^X again: $!\n";
}

unshift @INC, $DOUBLE_DIR;
require BenchDouble;

# The module names with the package each installs its subs into.
sub instrument_modules {
    return (
        [Brenholt_6bd5              => 'Brenholt'],
        [Vantrex_JTAG_6bd5          => 'Vantrex_JTAG'],
        [benchrig_test_gpib_pl_6bd5 => 'main'],
    );
}

# Every instrument sub with its parameter names, in registration order.
sub instrument_subs {
    return (
        [set_debug_gpib      => 'val'],
        [set_gpib_timeout    => 'val'],
        [gpib_write          => 'address, command'],
        [gpib_read           => 'address'],
        [gpib_query          => 'address, command'],
        [jtag_set_debug      => 'val'],
        [jtag_reset          => ''],
        [jtag_set_clock      => 'clock_freq'],
        [jtag_scan_ir        => 'chain_length, datain'],
        [jtag_scan_dr        => 'chain_length, datain'],
        [read_parallel_port  => 'address'],
        [write_parallel_port => 'address, value'],
        [VTXScanSetPin       => 'Pin, Value'],
        [VTXScanGetPin       => 'Pin'],
        [VTXScanSetWaitTime  => 'wait_time'],
        [parallel_port_scan  => 'si_pin, so_pin, clk_pin, datain, dataout'],
    );
}

# The GPIB subs, the first five.
sub gpib_subs { return (instrument_subs())[0 .. 4] }

# Every instrument sub name in registration order.
sub all_instrument_subs { return map { $_->[0] } instrument_subs() }

# The one library call that running $code made, without its pointers; undef
# when it made none or several.
sub only_call {
    my ($code) = @_;
    BenchDouble::reset();
    $code->();
    my @calls = BenchDouble::calls();
    return undef unless @calls == 1;
    my %call = %{ $calls[0] };
    delete @call{ grep /_ptr\z/, keys %call };
    return \%call;
}

# The address of a scalar's own string buffer.
sub buffer_address { unpack 'J', pack 'p', $_[0] }

# The built shared library of a module, found the way Perl's loader finds it.
sub module_library {
    my ($module) = @_;
    for my $dir (grep !ref, @INC) {
        my $file = "$dir/auto/$module/$module.so";
        return Cwd::abs_path($file) if -f $file;
    }
    die "$module.so is not in \@INC (run the tests with prove -b)\n";
}

# The module's boot entry as a callable sub, without loading its .pm: the
# caller chooses the boot arguments and the package variables around it.
# It is installed under a name of this package, so that nothing is created
# in the package that the version check looks in.
sub boot_sub {
    my ($module) = @_;
    require DynaLoader;
    my $file = module_library($module);
    my $handle = DynaLoader::dl_load_file($file, 0)
        or die "cannot load $file: " . DynaLoader::dl_error() . "\n";
    my $symbol = DynaLoader::dl_find_symbol($handle, "boot_$module")
        or die "no boot_$module in $file\n";
    return DynaLoader::dl_install_xsub("BenchTest::boot::$module", $symbol, $file);
}

# Runs code in a forked child and returns what it returned, as
# { value => ... }, or { error => $@ } if it died. The child leaves by a
# normal exit, so the C runtime's output buffers are flushed; the test
# framework keeps quiet at the end of a child that it did not start in.
sub in_child {
    my ($code) = @_;
    pipe my $reader, my $writer or die "pipe: $!";
    my $pid = fork // die "fork: $!";
    if ($pid == 0) {
        close $reader;
        my $outcome = eval { +{ value => $code->() } } // { error => $@ };
        binmode $writer;
        print {$writer} Storable::freeze($outcome);
        close $writer;
        exit 0;
    }
    close $writer;
    binmode $reader;
    my $frozen = do { local $/; <$reader> };
    waitpid $pid, 0;
    die "child exited with status $?\n" if $? != 0 || !length $frozen;
    return Storable::thaw($frozen);
}

# Runs code in a child whose file descriptor 1 goes to a file, and returns
# the bytes written there with the child's outcome (as in_child).
sub capture_stdout {
    my ($code) = @_;
    my $file = join(q{/}, ($ENV{TMPDIR} // q{/tmp}), "bench_stdout_$$");
    my $outcome = in_child(sub {
        open my $out, '>', $file or die "cannot write $file: $!";
        POSIX::dup2(fileno $out, 1) // die "dup2: $!";
        return $code->();
    });
    open my $in, '<:raw', $file or die "cannot read $file: $!";
    my $bytes = do { local $/; <$in> };
    close $in;
    unlink $file;
    return ($bytes, $outcome);
}

1;
