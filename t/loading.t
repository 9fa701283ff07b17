# How the instrument modules find the instrument library when they load:
# through LD_LIBRARY_PATH first, else through their RUNPATH, with every
# bound name resolved at load, so that a library lacking one of them stops
# the module from loading rather than the script at its first call.
use strict;
use warnings;

use Config;
use Cwd qw(realpath);
use File::Copy qw(copy);
use File::Path qw(make_path);
use File::Temp qw(tempdir);
use IPC::Open3 qw(open3);
use Test::More;

use FindBin;
use lib "$FindBin::Bin/lib";
use Toolchain qw(find_compiler);

my $cc = find_compiler()
    or plan skip_all => 'no C compiler to build a replacement instrument library';

# The build under test: the directories of @INC that hold the modules'
# shared libraries and their .pm files (blib/arch and blib/lib with prove -b,
# or another BLIB_DIR's through -I).
my ($arch) = map { realpath($_) } grep { !ref && -f "$_/auto/Brenholt_6bd5/Brenholt_6bd5.$Config{dlext}" } @INC;
my ($lib) = map { realpath($_) } grep { !ref && -f "$_/Brenholt_6bd5.pm" } @INC;
die "no built modules in \@INC: run with prove -b, or -I <blib>/arch -I <blib>/lib\n"
    unless defined $arch && defined $lib;
my $build = { arch => $arch, lib => $lib };
my $library_file = 'libBenchrig_JTAGUSB_GPIB32_PPort.so';

my @modules = (
    { name => 'Brenholt_6bd5',              package => 'Brenholt' },
    { name => 'Vantrex_JTAG_6bd5',          package => 'Vantrex_JTAG' },
    { name => 'benchrig_test_gpib_pl_6bd5', package => 'main' },
);

# The library functions that the modules call, hence bind when they load; a
# new sub adds its function here.
my @bound = qw(set_debug_gpib set_gpib_timeout gpib_write gpib_read gpib_query);

# Every function that the library declares, so that a replacement is complete
# whatever the modules bind.
my @library_functions = (@bound, qw(
    jtag_set_debug jtag_reset jtag_set_clock jtag_scan_ir jtag_scan_dr
    read_parallel_port write_parallel_port parallel_port_scan
    VTXScanSetPin VTXScanGetPin VTXScanSetWaitTime
));

my $scratch = tempdir(CLEANUP => 1);

# A replacement whose gpib_query answers with the address and the command
# it was given, which no real instrument would.
my $replacement_reply = 'replacement library: address 7, command *IDN?';
my $complete = build_library('complete', @library_functions);

subtest 'the default library is found through RUNPATH' => sub {
    for my $module (@modules) {
        my ($status, $output) = run_perl(undef, $build,
            "use $module->{name}; print defined(&$module->{package}::gpib_query) ? 'registered' : 'missing'");
        is($status, 0, "$module->{name} loads") or diag($output);
        is($output, 'registered', "$module->{name} registers its subs");
    }
};

subtest 'LD_LIBRARY_PATH puts a complete replacement in its place' => sub {
    for my $module (@modules) {
        my ($status, $output) = run_perl($complete, $build,
            "use $module->{name}; print $module->{package}::gpib_query(7, '*IDN?')");
        is($status, 0, "$module->{name} loads") or diag($output);
        is($output, $replacement_reply, "$module->{name} calls the replacement");
    }
};

subtest 'a replacement lacking a bound name stops the module from loading' => sub {
    for my $missing (@bound) {
        my $incomplete = build_library("without_$missing", grep { $_ ne $missing } @library_functions);
        for my $module (@modules) {
            my ($status, $output) = run_perl($incomplete, $build, "use $module->{name}; print 'loaded'");
            isnt($status, 0, "$module->{name} fails without $missing");
            like($output, qr/^Can't load .*\b\Q$module->{name}.$Config{dlext}\E.*undefined symbol: \Q$missing\E\b/m,
                "the loader's error names $missing");
        }
    }
};

subtest 'without the instrument library only the greeting module loads' => sub {
    # Copies of the modules in a tree that holds no instrument library,
    # which their RUNPATH therefore does not find.
    my $tree = { arch => join(q{/}, $scratch, 'tree', 'arch'), lib => join(q{/}, $scratch, 'tree', 'lib') };
    for my $name ((map { $_->{name} } @modules), 'greet_demo_pl_8d93') {
        my $module_dir = join(q{/}, $tree->{arch}, 'auto', $name);
        make_path($module_dir, $tree->{lib});
        my $so = "$name.$Config{dlext}";
        copy(join(q{/}, $arch, 'auto', $name, $so), join(q{/}, $module_dir, $so))
            or die "cannot copy $so: $!";
        copy(join(q{/}, $lib, "$name.pm"), $tree->{lib})
            or die "cannot copy $name.pm: $!";
    }
    for my $module (@modules) {
        my ($status, $output) = run_perl(undef, $tree, "use $module->{name}; print 'loaded'");
        isnt($status, 0, "$module->{name} fails");
        like($output, qr/\Q$library_file\E: cannot open shared object file/, "the loader's error names $library_file");
    }
    my ($status, $output) = run_perl(undef, $tree, "use greet_demo_pl_8d93; greet('no bench')");
    is($status, 0, 'greet_demo_pl_8d93 loads') or diag($output);
    is($output, "Greet_demo.pl: no bench\n", 'and greets');
};

done_testing();

# Builds $scratch/<label>/libBenchrig_JTAGUSB_GPIB32_PPort.so defining the
# named functions: gpib_query with the recognisable reply, the others as
# stubs that are never called. Returns its directory.
sub build_library {
    my ($label, @functions) = @_;
    my $dir = join(q{/}, $scratch, $label);
    make_path($dir);
    my $source = join(q{/}, $dir, 'replacement.c');
    open(my $c, '>', $source) or die "cannot write $source: $!";
    print {$c} "#include <stdio.h>\n\n";
    for my $function (@functions) {
        if ($function eq 'gpib_query') {
            print {$c} <<'C';
int gpib_query(int address, const char *command, int length, char *reply) {
    snprintf(reply, 1024, "replacement library: address %d, command %.*s", address, length, command);
    return 0;
}
C
        }
        else {
            print {$c} "int $function(void) { return 0; }\n";
        }
    }
    close($c) or die "cannot write $source: $!";
    my $library = join(q{/}, $dir, $library_file);
    my ($status, $output) = run_command(undef, $cc, '-shared', '-fPIC', '-o', $library, $source);
    die "cannot build the replacement library:\n$output" unless $status == 0;
    return $dir;
}

# Runs a perl with the modules of $tree ({ arch, lib }) and LD_LIBRARY_PATH
# set to $library_dir (unset if undef); returns its exit status and what it
# wrote to stdout and stderr together.
sub run_perl {
    my ($library_dir, $tree, $code) = @_;
    return run_command($library_dir, $^X, "-I$tree->{arch}", "-I$tree->{lib}", '-e', $code);
}

sub run_command {
    my ($library_dir, @command) = @_;
    local %ENV = %ENV;
    # make test sets it, and it would bind every name even without -z now.
    delete $ENV{PERL_DL_NONLAZY};
    if (defined $library_dir) { $ENV{LD_LIBRARY_PATH} = $library_dir }
    else                      { delete $ENV{LD_LIBRARY_PATH} }
    my $pid = open3(my $in, my $out, undef, @command);
    close($in);
    my $output = do { local $/; <$out> } // '';
    waitpid($pid, 0);
    return ($? >> 8, $output);
}
