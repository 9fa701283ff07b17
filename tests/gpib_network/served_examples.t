#!/usr/bin/perl
# The GPIB example scripts run through one kind of the library's real GPIB
# back end (the argument: socket, prologix_tcp, prologix_pty, vxi11, usbtmc, asrl
# or mixed) against benchrig-serve serving the same bench: each prints exactly
# what it prints on the in-process simulation, and nothing on stderr (and so
# does late_reply.pl, a query after one whose reply came too late). Every
# run gets a fresh server, since the scripts see the instruments' power-on
# state. vxi11 runs in a network namespace of its own with its own port
# mapper (tests/gpib_network/in_test_netns).
use strict;
use warnings;
use FindBin;
use lib "$FindBin::Bin/lib";
use Test::More;
use ServedBench qw(start_server stop_process client_bench run_command ready_value
  instrument_addresses);

my $kind = shift // die "usage: $0 socket|prologix_tcp|prologix_pty|vxi11|usbtmc|asrl|mixed\n";
alarm 240;    # a bound on the whole test, whatever hangs
$SIG{ALRM} = sub { die "timed out\n" };

my $source = $ENV{SOURCE_DIR} // die "SOURCE_DIR is not set\n";
my @perl = ($^X, "-I$ENV{BLIB_ARCH}", "-I$ENV{BLIB_LIB}");
my $default = "$source/bench_library/benches/default.yaml";
my $power = "$source/examples/benches/power_characterisation.yaml";
my $dir = File::Temp->newdir;

# Each kind: the services to start, and the client bench's resources and
# back-end settings from what the server printed.
my %kinds = (
    socket => {
        services => ['--scpi-socket=127.0.0.1:0'],
        lines => sub { scalar @_ },
        place => sub {
            my ($server, @addresses) = @_;
            my %resources = map { $_ => ready_value($server, qr/^scpi_socket: .* \(GPIB $_\)/) } @addresses;
            return (\%resources, "  gpib: resources\n");
        },
    },
    prologix_tcp => {
        services => ['--prologix-tcp=127.0.0.1:0'],
        lines => sub { 1 },
        place => sub {
            my ($server, @addresses) = @_;
            my $interface = ready_value($server, qr/^prologix_tcp: /);
            return ({map { $_ => "GPIB0::${_}::INSTR" } @addresses},
                "  gpib:\n    name: resources\n    interfaces: [\"$interface\"]\n");
        },
    },
    prologix_pty => {
        services => ['--prologix-pty='],
        lines => sub { 1 },
        place => sub {
            my ($server, @addresses) = @_;
            my $interface = ready_value($server, qr/^prologix_pty: /);
            # Board 1, to show the board number is what GPIB resources go by.
            $interface =~ s/^PRLGX-ASRL::/PRLGX-ASRL1::/;
            return ({map { $_ => "GPIB1::${_}::INSTR" } @addresses},
                "  gpib:\n    name: resources\n    interfaces: [\"$interface\"]\n");
        },
    },
    vxi11 => {
        services => ['--vxi11=127.0.0.1:0'],
        lines => sub { 1 },
        place => sub {
            my ($server, $first, @others) = @_;
            # The first instrument is the gateway's inst0, the others its gpib0,N.
            my %resources = ($first => 'TCPIP::127.0.0.1::INSTR',
                map { $_ => "TCPIP::127.0.0.1::gpib0,${_}::INSTR" } @others);
            return (\%resources, "  gpib: {name: resources, connect_timeout_ms: 2000}\n");
        },
    },
    usbtmc => {
        # Each instrument as a usbtmc device file, found by its USB identity
        # in the served sysfs tree.
        services => sub { my $mount = usbtmc_mount(); ["--usbtmc=$mount"] },
        lines => sub { scalar @_ },
        place => sub {
            my ($server, @addresses) = @_;
            my ($mount) = $server->{command}[-1] =~ /^--usbtmc=(.*)$/;
            my %resources = map { $_ => ready_value($server, qr/^usbtmc: .* \(GPIB $_\)/) } @addresses;
            return (\%resources, "  gpib:\n    name: resources\n"
                . "    usbtmc_sysfs_root: $mount/sys\n    usbtmc_device_directory: $mount/dev\n");
        },
    },
    asrl => {
        # Each instrument a serial instrument on a pty of its own.
        services => ["--asrl=$dir"],
        lines => sub { scalar @_ },
        place => sub {
            my ($server, @addresses) = @_;
            my %resources = map { $_ => ready_value($server, qr/^asrl: .* \(GPIB $_\)/) } @addresses;
            return (\%resources, "  gpib: resources\n");
        },
    },
    mixed => {
        # The first instrument on its socket, the others behind the controller.
        services => ['--scpi-socket=127.0.0.1:0', '--prologix-tcp=127.0.0.1:0'],
        lines => sub { @_ + 1 },
        place => sub {
            my ($server, $first, @others) = @_;
            my $interface = ready_value($server, qr/^prologix_tcp: /);
            my %resources = ($first => ready_value($server, qr/^scpi_socket: .* \(GPIB $first\)/),
                map { $_ => "GPIB0::${_}::INSTR" } @others);
            return (\%resources, "  gpib:\n    name: resources\n    interfaces: [\"$interface\"]\n");
        },
    },
);
my $how = $kinds{$kind} // die "no kind $kind\n";

# The usbtmc files are a FUSE file system: a directory for each server's
# mount, undone on the way out whatever happened.
my @mounts;
sub usbtmc_mount {
    my $mount = "$dir/usbtmc" . scalar @mounts;
    mkdir $mount or die "$mount: $!\n";
    push @mounts, $mount;
    return $mount;
}
END {
    local $?;    # the test's own exit status stays
    for my $mount (@mounts) {
        system("mountpoint -q '$mount' 2>/dev/null && (fusermount3 -u -z '$mount' || umount -l '$mount')");
    }
}
if ($kind eq 'usbtmc' && !$ENV{CI} && !(-c '/dev/fuse' && open(my $fuse, '+<', '/dev/fuse'))) {
    plan skip_all => 'no FUSE file system can be mounted here (/dev/fuse)';
}

my @runs = (
    ['gpib_bench.pl on the default bench', "$source/examples/gpib_bench.pl", $default],
    ['the survey of the default bench', "$source/examples/bench_survey.pl", $default],
    ['power_characterisation.pl', "$source/examples/benches/power_characterisation.pl", $power],
    ['the survey of the power bench', "$source/examples/bench_survey.pl", $power],
    ['a query after one whose reply came late', "$FindBin::Bin/late_reply.pl", $power],
);

for my $run (@runs) {
    my ($name, $script, $bench) = @$run;
    my ($expected, $expected_err, $expected_status) =
        run_command(command => [@perl, $script], env => {BENCHRIG_BENCH => $bench});
    is($expected_status, 0, "$name runs in process") or diag $expected_err;

    my @addresses = instrument_addresses($bench);
    my $services = ref $how->{services} eq 'CODE' ? $how->{services}->() : $how->{services};
    my $server = start_server(bench => $bench, services => $services,
        lines => $how->{lines}->(@addresses));
    my ($resources, $backends) = $how->{place}->($server, @addresses);
    my $client = client_bench(source => $bench, resources => $resources, backends => $backends,
        dir => $dir);
    my ($out, $err, $status) =
        run_command(command => [@perl, $script], env => {BENCHRIG_BENCH => "$client"});
    is($status, 0, "$name runs through $kind");
    is($out, $expected, "$name prints what it prints in process");
    is($err, '', "$name through $kind says nothing on stderr");
    is(stop_process($server), 0, "the server of $name stops cleanly on SIGTERM");
}

done_testing;
