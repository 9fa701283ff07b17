#!/usr/bin/perl
# Perl threads on the project's simulated bench: eight threads call every sub
# of every instrument module at once, through a module loaded before the
# threads were made (and cloned into each) and through modules each thread
# loads itself. Every result must be one that some interleaving of the calls
# gives, strings must be the calling thread's own scalars (usable, modifiable
# and freed there), and no thread's interpreter may gain scalars over the run.
#
# The threads run in a child perl, so that a crash, a warning or a message
# from Perl's internals ("Attempt to free unreferenced scalar") at any point,
# global destruction included, fails the test instead of ending it.
#
# This test does not use t/lib/BenchTest.pm, which would restart it on the
# library's test double: it runs on the library beside the modules, and
# checks that this is the one loaded.
use strict;
use warnings;

use Config;
use Cwd ();
use File::Basename ();
use File::Temp ();
use FindBin;
use Test::More;

BEGIN {
    plan skip_all => 'this perl has no threads' unless $Config{useithreads};
}
use threads;
use threads::shared;

my $checkout = Cwd::abs_path("$FindBin::Bin/..");
my $stats_dir = $ENV{PERL_STATS_DIR} // "$checkout/build/tests/perl_stats";

use constant THREADS => 8;
use constant ROUNDS  => 400;   # rounds of every row, per package and thread
use constant WARM_UP => 5;     # rounds before a thread's first scalar count
# Scalars an interpreter may gain between its two counts: the first calls of
# a sub can still fill a cache or a pad after the warm-up; a leak of one
# scalar per call gains thousands.
use constant SCALAR_SLACK => 64;

my $supply_identity = 'Benchrig,PS-3005,SIM0001,1.0';
my $meter_identity  = 'Benchrig,DM-4050,SIM0002,1.0';
my $ir_capture      = '0001' . '00001' . '001';    # ...01 in every instruction register
my $empty_port      = 0x3BC;                       # nothing plugged in; only this test writes it
my $empty_port_data = 0xA5;
my $shift_pattern   = '10110011';                  # every thread shifts the same bits

sub clock_asked { my ($thread) = @_; return int(1_000_000 / ($thread + 1)) + 123 }

# Each row calls one sub of the package (through $sub->{name}) and returns
# the number of calls it made and, when a result is wrong, what it got.
my @rows = (
    [set_debug_gpib => sub {
        my ($sub) = @_;
        my @returned = $sub->{set_debug_gpib}->(0);
        return (1, @returned ? "returned (@returned)" : undef);
    }],
    [set_gpib_timeout => sub {
        my ($sub) = @_;
        my @returned = $sub->{set_gpib_timeout}->(0);
        return (1, @returned ? "returned (@returned)" : undef);
    }],
    # Writes leave at most an identity queued at the meter, never a reply at
    # the supply.
    [gpib_write => sub {
        my ($sub) = @_;
        my @returned = ($sub->{gpib_write}->(5, 'VOLT 1.5'), $sub->{gpib_write}->(22, '*IDN?'));
        return (2, @returned ? "returned (@returned)" : undef);
    }],
    [gpib_read => sub {
        my ($sub) = @_;
        my $reply = $sub->{gpib_read}->(22);
        return (1, "read '$reply'") unless $reply eq '' || $reply eq $meter_identity;
        my $original = $reply;
        $reply .= '!';
        substr($reply, 0, 0, '<');
        return (1, $reply eq "<$original!" ? undef : "changed to '$reply'");
    }],
    [gpib_query => sub {
        my ($sub, $thread) = @_;
        my ($address, $identity) = $thread % 2 ? (22, $meter_identity) : (5, $supply_identity);
        (my $upper = $sub->{gpib_query}->($address, '*IDN?')) =~ tr/a-z/A-Z/;
        my $length = length $sub->{gpib_query}->($address, '*IDN?');
        return (2, $upper eq uc $identity && $length == length $identity
            ? undef : "got '$upper', $length bytes");
    }],
    [jtag_set_debug => sub {
        my ($sub) = @_;
        my @returned = $sub->{jtag_set_debug}->(0);
        return (1, @returned ? "returned (@returned)" : undef);
    }],
    [jtag_reset => sub {
        my ($sub) = @_;
        my $result = $sub->{jtag_reset}->();
        return (1, $result == 0 ? undef : "result $result");
    }],
    # Two calls in one statement, each thread asking for its own clock: each
    # result lands in its own op's target, in this thread's interpreter.
    [jtag_set_clock => sub {
        my ($sub, $thread, $reference) = @_;
        my $other = ($thread + 1) % THREADS;
        my @set = ($sub->{jtag_set_clock}->(clock_asked($thread)),
                   $sub->{jtag_set_clock}->(clock_asked($other)));
        my @expected = @{ $reference->{clock_set} }[$thread, $other];
        return (2, "@set" eq "@expected" ? undef : "set @set, expected @expected");
    }],
    # An instruction scan captures the same bits whatever was loaded before.
    [jtag_scan_ir => sub {
        my ($sub, $thread, $reference, $round) = @_;
        my $scan_out = $sub->{jtag_scan_ir}->(12, $round % 2 ? '1' x 12 : '0' x 12);
        return (1, "scan-out '$scan_out'") unless $scan_out eq $ir_capture;
        $scan_out =~ s/1/x/g;
        return (1, $scan_out eq '000x0000x00x' ? undef : "changed to '$scan_out'");
    }],
    # A data scan's bits depend on other threads' instructions; its length
    # and alphabet do not.
    [jtag_scan_dr => sub {
        my ($sub) = @_;
        my $scan_out = $sub->{jtag_scan_dr}->(65, '0' x 65);
        return (1, $scan_out =~ /\A[01]{65}\z/ ? undef : "scan-out '$scan_out'");
    }],
    [read_parallel_port => sub {
        my ($sub, $thread, $reference) = @_;
        my $status = $sub->{read_parallel_port}->($empty_port + 1);
        my $none   = $sub->{read_parallel_port}->(0x999);
        return (2, $status == $reference->{empty_port_status} && $none == -4
            ? undef : "status $status, no port $none");
    }],
    [write_parallel_port => sub {
        my ($sub) = @_;
        my @returned = $sub->{write_parallel_port}->($empty_port, $empty_port_data);
        my $back = $sub->{read_parallel_port}->($empty_port);
        return (1, !@returned && $back == $empty_port_data
            ? undef : "returned (@returned), read back $back");
    }],
    # OUT5 (pin 16) drives nothing another row reads; IN0 cannot be driven.
    [VTXScanSetPin => sub {
        my ($sub, $thread, $reference, $round) = @_;
        my $output = $sub->{VTXScanSetPin}->(16, $round % 2);
        my $input  = $sub->{VTXScanSetPin}->(1, 1);
        return (2, $output == 0 && $input == -9 ? undef : "output $output, input $input");
    }],
    # IN5 (pin 6) is wired to nothing: it reads its pull-up.
    [VTXScanGetPin => sub {
        my ($sub) = @_;
        my $level = $sub->{VTXScanGetPin}->(6);
        return (1, $level == 1 ? undef : "level $level");
    }],
    [VTXScanSetWaitTime => sub {
        my ($sub) = @_;
        my @returned = $sub->{VTXScanSetWaitTime}->(0);
        return (1, @returned ? "returned (@returned)" : undef);
    }],
    [parallel_port_scan => sub {
        my ($sub, $thread, $reference) = @_;
        my $out = 'x' x length $shift_pattern;
        my $bits = $sub->{parallel_port_scan}->(2, 10, 3, $shift_pattern, $out);
        return (1, $bits == length $shift_pattern && $out eq $reference->{steady_scan}
            ? undef : "result $bits, dataout '$out'");
    }],
);

sub subs_of {
    my ($package) = @_;
    no strict 'refs';
    return { map { $_->[0] => \&{"${package}::$_->[0]"} } @rows };
}

# The instrument library file the modules load: beside their own directory.
sub library_beside_modules {
    for my $dir (grep !ref, @INC) {
        my $module = "$dir/auto/Brenholt_6bd5/Brenholt_6bd5.so";
        next unless -f $module;
        my $auto = File::Basename::dirname(File::Basename::dirname(Cwd::abs_path($module)));
        return "$auto/Benchrig_JTAGUSB_GPIB32_PPort/libBenchrig_JTAGUSB_GPIB32_PPort.so";
    }
    return undef;
}

# One thread's run: it loads two modules itself, then calls every row
# through each module's subs. Returns its findings as lines.
sub work {
    my ($thread, $reference) = @_;
    require Vantrex_JTAG_6bd5;             # loaded by the thread itself
    require benchrig_test_gpib_pl_6bd5;    # its subs go into this thread's main
    my @packages = ([Brenholt => subs_of('Brenholt')], [Vantrex_JTAG => subs_of('Vantrex_JTAG')],
                    [main => subs_of('main')]);
    my (%wrong, %first);
    my ($calls, $before) = (0);
    for my $round (1 .. ROUNDS) {
        $before = PerlStats::live_scalars() if $round == WARM_UP + 1;
        for my $package (@packages) {
            my ($name, $sub) = @$package;
            # Each thread starts the table at its own row, so different subs
            # run against each other.
            for my $i (0 .. $#rows) {
                my ($row, $check) = @{ $rows[($i + $thread) % @rows] };
                my ($made, $wrong) = $check->($sub, $thread, $reference, $round);
                $calls += $made;
                next unless defined $wrong;
                $first{"$name $row"} //= $wrong;
                $wrong{"$name $row"}++;
            }
        }
    }
    my $after = PerlStats::live_scalars();
    return join '', "calls $thread $calls\n", "scalars thread$thread $before $after\n",
        map { "wrong $thread $_ $wrong{$_} $first{$_}\n" } sort keys %wrong;
}

# The worker: the child perl that runs the threads and prints what it saw,
# one line per fact, for the test to check.
sub worker {
    unshift @INC, $stats_dir;
    require PerlStats;
    require Brenholt_6bd5;    # loaded before the threads, cloned into each

    open my $maps, '<', '/proc/self/maps' or die "cannot read /proc/self/maps: $!\n";
    my %mapped = map { m{(/\S*libBenchrig_JTAGUSB_GPIB32_PPort\.so)\s*$} ? (Cwd::abs_path($1) => 1) : () } <$maps>;
    close $maps;
    print "library $_\n" for sort keys %mapped;

    # What the bench answers when only this thread calls it.
    my $brenholt = subs_of('Brenholt');
    $brenholt->{set_gpib_timeout}->(0);
    $brenholt->{VTXScanSetWaitTime}->(0);
    my %reference = (
        clock_set         => [map { $brenholt->{jtag_set_clock}->(clock_asked($_)) } 0 .. THREADS - 1],
        empty_port_status => $brenholt->{read_parallel_port}->($empty_port + 1),
    );
    my $out = 'x' x length $shift_pattern;
    $brenholt->{parallel_port_scan}->(2, 10, 3, $shift_pattern, $out) for 1 .. 2;
    $reference{steady_scan} = $out;
    print "reference $reference{empty_port_status} $reference{steady_scan} @{ $reference{clock_set} }\n";

    # Every thread waits until all are made, so they run together, and the
    # main interpreter is counted while they all work.
    my $ready :shared = 0;
    my $done  :shared = 0;
    my $go    :shared = 0;
    my $body = sub {
        my ($thread) = @_;
        { lock $ready; $ready++; cond_broadcast($ready) }
        { lock $go; cond_wait($go) until $go }
        # A thread that dies still counts as done, and says why.
        my $findings = eval { work($thread, \%reference) } // "died $thread $@";
        { lock $done; $done++; cond_broadcast($done) }
        return $findings;
    };
    my @threads = map { threads->create($body, $_) } 0 .. THREADS - 1;
    { lock $ready; cond_wait($ready) until $ready == THREADS }
    my $main_before = PerlStats::live_scalars();
    { lock $go; $go = 1; cond_broadcast($go) }
    { lock $done; cond_wait($done) until $done == THREADS }
    my $main_after = PerlStats::live_scalars();
    print $_->join() // "thread ended without a result\n" for @threads;
    print "scalars main $main_before $main_after\n";

    # The cloned module still works in the main interpreter.
    print "after ", $brenholt->{gpib_query}->(5, '*IDN?'), "\n";
}

if (@ARGV && $ARGV[0] eq 'worker') {
    worker();
    exit 0;
}

die "PerlStats is not built in $stats_dir: build with BUILD_TESTING=ON, or set PERL_STATS_DIR\n"
    unless -f "$stats_dir/PerlStats.pm";

# Runs the worker with its standard error in a file of its own.
my $errors = File::Temp->new;
my $pid = open my $from_worker, '-|';
die "cannot fork: $!\n" unless defined $pid;
if ($pid == 0) {
    open STDERR, '>', $errors->filename or die "cannot redirect stderr: $!\n";
    exec $^X, (map "-I$_", grep !ref, @INC), $0, 'worker' or die "cannot run $^X: $!\n";
}
my @lines = <$from_worker>;
close $from_worker;
my $status = $?;
my $printed = do { local $/; open my $in, '<', $errors->filename or die "$!\n"; <$in> };

is $status, 0, 'the worker ends normally';
is $printed, '', 'nothing on standard error: no warning, no message from Perl\'s internals';

my $expected_library = library_beside_modules();
ok defined $expected_library, 'the instrument library beside the built modules is found';
is_deeply [map { /^library (.*)/ ? $1 : () } @lines], [$expected_library // ()],
    'the modules run on the library beside them, not on another build';

my %calls = map { /^calls (\d+) (\d+)/ ? ($1 => $2) : () } @lines;
is scalar(keys %calls), THREADS, 'every thread returned its findings';
cmp_ok $calls{$_}, '>', 0, "thread $_ made calls" for sort keys %calls;
note "$calls{$_} calls in thread $_" for sort keys %calls;

subtest 'every result is one that some interleaving gives' => sub {
    my @wrong = grep /^(?:wrong|died) /, @lines;
    is scalar(@wrong), 0, 'no wrong result';
    diag $_ for @wrong;
};

subtest 'no interpreter gains scalars while the threads work' => sub {
    my @counts = grep /^scalars /, @lines;
    is scalar(@counts), THREADS + 1, 'a count of each thread and of the main interpreter';
    for (@counts) {
        my (undef, $who, $before, $after) = split;
        cmp_ok $after - $before, '<=', SCALAR_SLACK, "$who: $before scalars, then $after";
        cmp_ok $before - $after, '<=', SCALAR_SLACK, "$who: none freed that it did not make";
    }
};

is((grep /^after /, @lines)[0], "after $supply_identity\n",
    'the cloned module still works in the main interpreter after the threads');

done_testing;
