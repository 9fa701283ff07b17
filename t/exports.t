# What each module shows the dynamic loader: exactly its boot entry, its
# handlers and its plain functions, under unmangled names; and what it asks
# of it: the instrument library found through RUNPATH, every name bound at
# load, and never libperl, whose symbols come from the loading interpreter.
use strict;
use warnings;

use Config;
use Cwd qw(realpath);
use Test::More;

use FindBin;
use lib "$FindBin::Bin/lib";
use Toolchain qw(find_program);

my $readelf = find_program('readelf')
    or plan skip_all => 'readelf is not installed';

# The build under test: the directory of @INC that holds the modules' shared
# libraries (blib/arch with prove -b, or another BLIB_DIR's through -I).
my ($arch) = map { realpath($_) }
             grep { !ref && -f "$_/auto/Brenholt_6bd5/Brenholt_6bd5.$Config{dlext}" } @INC
    or die "no built modules in \@INC: run with prove -b, or -I <blib>/arch\n";
my $instrument_library = 'libBenchrig_JTAGUSB_GPIB32_PPort.so';

# The subs of the instrument modules, in registration order; a new sub is a
# new name here.
my @instrument_subs = qw(
    set_debug_gpib set_gpib_timeout gpib_write gpib_read gpib_query
    jtag_set_debug jtag_reset jtag_set_clock jtag_scan_ir jtag_scan_dr
    read_parallel_port write_parallel_port
    VTXScanSetPin VTXScanGetPin VTXScanSetWaitTime
    parallel_port_scan
);

# Each module: its package (the handlers' infix), how the plain function of
# a sub is named, its subs, and whether it binds the instrument library.
my @modules = (
    { name => 'Brenholt_6bd5',              package => 'Brenholt',     plain => 'perl_%s', subs => \@instrument_subs, instrument => 1 },
    { name => 'Vantrex_JTAG_6bd5',          package => 'Vantrex_JTAG', plain => 'perl_%s', subs => \@instrument_subs, instrument => 1 },
    { name => 'benchrig_test_gpib_pl_6bd5', package => 'main',         plain => 'perl_%s', subs => \@instrument_subs, instrument => 1 },
    { name => 'greet_demo_pl_8d93',         package => 'main',         plain => '%s',      subs => ['greet'],         instrument => 0 },
);

for my $module (@modules) {
    my $name = $module->{name};
    subtest $name => sub {
        my $file = join(q{/}, $arch, 'auto', $name, "$name.$Config{dlext}");
        ok(-f $file, "$file is built") or return;

        my @expected = (
            "boot_$name",
            map { ("XS_$module->{package}_$_", sprintf($module->{plain}, $_)) } @{ $module->{subs} },
        );
        my %expected = map { $_ => 1 } @expected;
        my @exported = exported_symbols($file);
        my %exported = map { $_ => 1 } @exported;
        is(join(' ', sort grep { !$expected{$_} } @exported), '', 'no other name is exported');
        is(join(' ', sort grep { !$exported{$_} } @expected), '', 'every expected name is exported');

        my %dynamic = dynamic_section($file);
        my @needed = @{ $dynamic{NEEDED} // [] };
        is(join(' ', grep { /^libperl\b/ } @needed), '', 'libperl is not needed');
        ok(bound_at_load(\%dynamic), 'every imported name is bound at load (BIND_NOW)');

        if ($module->{instrument}) {
            ok((grep { $_ eq $instrument_library } @needed), "needs $instrument_library")
                or diag("NEEDED: @needed");
            ok(!exists $dynamic{RPATH}, 'has no RPATH, which would outrank LD_LIBRARY_PATH');
            my @runpath = map { split /:/ } @{ $dynamic{RUNPATH} // [] };
            ok(@runpath, 'has a RUNPATH');
            my $module_dir = join(q{/}, $arch, 'auto', $name);
            my @found = grep { -f join(q{/}, $_, $instrument_library) }
                        map { s/\$(?:ORIGIN\b|\{ORIGIN\})/$module_dir/gr } @runpath;
            ok(@found, "its RUNPATH leads to the built $instrument_library")
                or diag("RUNPATH: @runpath");
        }
        else {
            is(join(' ', grep { /Benchrig/ } @needed), '', 'does not need the instrument library');
        }
    };
}

done_testing();

# The names that the file defines and shows to the loader: global, weak or
# unique symbols of its dynamic symbol table that are not undefined.
sub exported_symbols {
    my ($file) = @_;
    my @names;
    for (run($readelf, '--dyn-syms', '-W', $file)) {
        # Num: Value Size Type Bind Vis Ndx Name
        next unless /^\s*\d+:\s+[0-9a-f]+\s+\S+\s+\S+\s+(\S+)\s+\S+\s+(\S+)\s+(\S+)/;
        my ($bind, $section, $symbol) = ($1, $2, $3);
        next if $section eq 'UND' || $bind eq 'LOCAL';
        push @names, $symbol;
    }
    return @names;
}

# The dynamic section as tag => [values], a bracketed value taken as it stands.
sub dynamic_section {
    my ($file) = @_;
    my %tags;
    for (run($readelf, '--dynamic', '-W', $file)) {
        next unless /^\s*0x[0-9a-f]+\s+\((\w+)\)\s+(.*?)\s*$/;
        my ($tag, $value) = ($1, $2);
        $value = $1 if $value =~ /\[(.*)\]/;
        push @{ $tags{$tag} }, $value;
    }
    return %tags;
}

# Any of the three ways an object asks for immediate binding.
sub bound_at_load {
    my ($dynamic) = @_;
    return 1 if exists $dynamic->{BIND_NOW};
    return 1 if grep { /\bBIND_NOW\b/ } @{ $dynamic->{FLAGS} // [] };
    return 1 if grep { /\bNOW\b/ } @{ $dynamic->{FLAGS_1} // [] };
    return 0;
}

sub run {
    my @command = @_;
    open(my $output, '-|', @command) or die "cannot run @command: $!";
    my @lines = <$output>;
    close($output) or die "@command failed: " . ($! || "exit status " . ($? >> 8));
    return @lines;
}
