#!/usr/bin/perl
# The GPIB example scripts run through one kind of the library's real GPIB
# back end (the argument: socket, prologix_tcp, prologix_pty, vxi11, usbtmc,
# asrl, mixed, linux_gpib or every_transport) against benchrig-serve serving
# the same bench (for linux_gpib, the stand-in libgpib.so.0 serving it in the
# script's own process, tests/linux_gpib_standin): each prints exactly what
# it prints on the in-process simulation, and nothing on stderr (and so does
# late_reply.pl, a query after one whose reply came too late). Every run gets
# a fresh server, since the scripts see the instruments' power-on state.
# every_transport is one bench whose six instruments are each reached
# through another transport, running gpib_bench.pl and the survey. vxi11 and
# every_transport run in a network namespace of their own with its own port
# mapper (tests/net_hosts/in_test_netns).
use strict;
use warnings;
use FindBin;
use lib "$FindBin::Bin/lib";
use Test::More;
use ServedBench qw(start_server stop_process client_bench run_command ready_value
  instrument_addresses library_perl);

my $kind = shift
    // die "usage: $0 socket|prologix_tcp|prologix_pty|vxi11|usbtmc|asrl|mixed|linux_gpib|every_transport\n";
alarm 240;    # a bound on the whole test, whatever hangs
$SIG{ALRM} = sub { die "timed out\n" };

my $source = $ENV{SOURCE_DIR} // die "SOURCE_DIR is not set\n";
my @perl = library_perl();
my $default = "$source/bench_library/benches/default.yaml";
my $power = "$source/examples/benches/power_characterisation.yaml";
my $dir = File::Temp->newdir;

# every_transport's instruments beside the supply and the meter: address => transport.
my %every_transport = (9 => 'prologix', 11 => 'serial', 12 => 'usbtmc', 14 => 'linux_gpib');

# Each kind: the services to start, and the client bench's resources and
# back-end settings from what the server printed; `fuse` when the server
# mounts usbtmc files, `env` the client's environment beside its bench, and
# `runs` its own scripts and benches in place of @runs.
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
        fuse => 1,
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
    linux_gpib => {
        # No server: the stand-in library serves the bench on its board 0.
        services => [],
        place => sub {
            my (undef, @addresses) = @_;
            return ({map { $_ => "GPIB0::${_}::INSTR" } @addresses},
                "  gpib:\n    name: resources\n"
                    . "    interfaces: [{resource: \"GPIB0::INTFC\", kind: linux-gpib}]\n");
        },
        env => \&standin_serving,
    },
    every_transport => {
        # The supply on its socket, the meter behind the VXI-11 gateway and
        # the other instruments (every_transport_bench) behind the Prologix
        # controller, on a pty and as a usbtmc file, all of one server, so
        # that the supply's output still reaches the meter; the last on
        # linux-gpib board 0 of the stand-in, as GPIB board 1.
        services => sub {
            my $mount = usbtmc_mount();
            ['--scpi-socket=127.0.0.1:0', '--prologix-tcp=127.0.0.1:0', '--vxi11=127.0.0.1:0',
                "--asrl=$dir", "--usbtmc=$mount"];
        },
        lines => sub { 3 * @_ + 2 },
        fuse => 1,
        place => sub {
            my ($server) = @_;
            my ($mount) = $server->{command}[-1] =~ /^--usbtmc=(.*)$/;
            my $interface = ready_value($server, qr/^prologix_tcp: /);
            my %on = reverse %every_transport;
            my %resources = (
                5 => ready_value($server, qr/^scpi_socket: .* \(GPIB 5\)/),
                22 => 'TCPIP::127.0.0.1::gpib0,22::INSTR',
                $on{prologix} => "GPIB0::$on{prologix}::INSTR",
                $on{serial} => ready_value($server, qr/^asrl: .* \(GPIB $on{serial}\)/),
                $on{usbtmc} => ready_value($server, qr/^usbtmc: .* \(GPIB $on{usbtmc}\)/),
                $on{linux_gpib} => "GPIB1::$on{linux_gpib}::INSTR",
            );
            return (\%resources, "  gpib:\n    name: resources\n    connect_timeout_ms: 2000\n"
                . "    usbtmc_sysfs_root: $mount/sys\n    usbtmc_device_directory: $mount/dev\n"
                . "    interfaces: [\"$interface\",\n"
                . "      {resource: GPIB1::INTFC, kind: linux-gpib, board_index: 0}]\n");
        },
        env => \&standin_serving,
        runs => sub {
            my $bench = every_transport_bench();
            return (['gpib_bench.pl on a bench of every transport', "$source/examples/gpib_bench.pl",
                    $bench],
                ['the survey of a bench of every transport', "$source/examples/bench_survey.pl",
                    $bench]);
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

# The environment of a client whose linux-gpib boards are the stand-in's,
# serving `bench`.
sub standin_serving {
    my ($bench) = @_;
    return (LD_LIBRARY_PATH => $ENV{LINUX_GPIB_STANDIN_DIR}, BENCHRIG_GPIB_STANDIN_BENCH => $bench);
}

# The built-in bench (the supply at 5 wired to the meter at 22) with an
# instrument more for each transport the two leave, at these addresses.
sub every_transport_bench {
    open my $in, '<', $default or die "$default: $!\n";
    my $text = '';
    while (my $line = <$in>) {
        if ($line =~ /^connections:/) {
            for my $address (sort { $a <=> $b } keys %every_transport) {
                # Block style, as client_bench places instruments.
                $text .= "  - name: on_$every_transport{$address}\n    address: $address\n"
                    . "    identity: \"Benchrig,PROBE-$address,SIM02$address,1.0\"\n";
            }
            $text .= "\n";
        }
        $text .= $line;
    }
    my $file = "$dir/every_transport.yaml";
    open my $out, '>', $file or die "$file: $!\n";
    print $out $text;
    close $out or die "$file: $!\n";
    return $file;
}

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
if ($how->{fuse} && !$ENV{CI} && !(-c '/dev/fuse' && open(my $fuse, '+<', '/dev/fuse'))) {
    plan skip_all => 'no FUSE file system can be mounted here (/dev/fuse)';
}

my @runs = (
    ['gpib_bench.pl on the default bench', "$source/examples/gpib_bench.pl", $default],
    ['the survey of the default bench', "$source/examples/bench_survey.pl", $default],
    ['power_characterisation.pl', "$source/examples/benches/power_characterisation.pl", $power],
    ['the survey of the power bench', "$source/examples/bench_survey.pl", $power],
    ['a query after one whose reply came late', "$FindBin::Bin/late_reply.pl", $power],
);

for my $run ($how->{runs} ? $how->{runs}->() : @runs) {
    my ($name, $script, $bench) = @$run;
    my ($expected, $expected_err, $expected_status) =
        run_command(command => [@perl, $script], env => {BENCHRIG_BENCH => $bench});
    is($expected_status, 0, "$name runs in process") or diag $expected_err;

    my @addresses = instrument_addresses($bench);
    my $services = ref $how->{services} eq 'CODE' ? $how->{services}->() : $how->{services};
    my $server = @$services
        ? start_server(bench => $bench, services => $services,
            lines => $how->{lines}->(@addresses))
        : undef;
    my ($resources, $backends) = $how->{place}->($server, @addresses);
    my $client = client_bench(source => $bench, resources => $resources, backends => $backends,
        dir => $dir);
    my %env = (BENCHRIG_BENCH => "$client", $how->{env} ? $how->{env}->($bench) : ());
    my ($out, $err, $status) = run_command(command => [@perl, $script], env => \%env);
    is($status, 0, "$name runs through $kind");
    is($out, $expected, "$name prints what it prints in process");
    is($err, '', "$name through $kind says nothing on stderr");
    is(stop_process($server), 0, "the server of $name stops cleanly on SIGTERM") if $server;
}

# The debug lines of a query of each instrument say it went through its own
# resource (and, behind an interface, that interface).
if ($how->{runs}) {
    my (undef, undef, $bench) = @{ ($how->{runs}->())[0] };
    my @addresses = instrument_addresses($bench);
    my $server = start_server(bench => $bench, services => $how->{services}->(),
        lines => $how->{lines}->(@addresses));
    my ($resources, $backends) = $how->{place}->($server, @addresses);
    my $client = client_bench(source => $bench, resources => $resources, backends => $backends,
        dir => $dir);
    my ($out, $err, $status) = run_command(command => [@perl, '-MBrenholt_6bd5', '-e',
            'Brenholt::set_gpib_timeout(2000); Brenholt::set_debug_gpib(1); '
            . 'print Brenholt::gpib_query($_, "*IDN?") for @ARGV', @addresses],
        env => {BENCHRIG_BENCH => "$client", $how->{env}->($bench)});
    is($status, 0, "each instrument of $kind answers a query") or diag $err;
    for my $address (@addresses) {
        like($err, qr/^gpib: read $address via \Q$resources->{$address}\E( on \S+)?$/m,
            "the query of $address went through $resources->{$address}");
    }
    is(stop_process($server), 0, "the server of the queries stops cleanly on SIGTERM");
}

done_testing;
