#!/usr/bin/perl
# Runs on examples/benches/power_characterisation.yaml (BENCHRIG_BENCH):
# checks what the instruments show at power-on (the supply's power-on event,
# the load's lost setups), their fixed dialogues, the DMM's slow replies and
# its short error queue, and the load's terminators; then steps the supply
# through a few voltages into the 10 ohm load, reading the voltage with the
# DMM and the current the supply delivers, and checks the supply refuses a
# voltage beyond its 60 V.
use strict;
use warnings;
use FindBin;
use lib "$FindBin::Bin/../lib";
use Brenholt_6bd5;
use BenchProbe 'Brenholt_6bd5';

my %identity = (
    supply => 'Benchrig,PS-6010,SIM0101,2.3',
    dmm    => 'Benchrig,DM-6500,SIM0102,1.4',
    load   => 'Benchrig,EL-150,SIM0103,1.1',
);
my $dmm_delay_ms = 150;    # the DMM's response_delay_ms
my $timeout_ms = 1000;     # well beyond it

# Each instrument is where the bus answers *IDN? with its identity; *IDN?
# leaves the power-on state that the checks below read as it was.
my $listeners = gpib_listeners();
if (!$listeners) {
    skipped('the power characterisation', 'GPIB bus');
    exit 0;
}
Brenholt::set_gpib_timeout($timeout_ms);
my %at_identity = map { Brenholt::gpib_query($_, '*IDN?') => $_ } @$listeners;
my %address = map { $_ => $at_identity{ $identity{$_} } } keys %identity;
for my $who (sort keys %identity) {
    die "no $who on the GPIB bus (no instrument answers *IDN? with $identity{$who})\n"
        unless defined $address{$who};
}

# The bus hands replies on without their terminator, whatever the
# instrument's output terminator is, so none may be left in a reply.
sub ask {
    my ($who, $command) = @_;
    my $reply = Brenholt::gpib_query($address{$who}, $command);
    die "$who gave no reply to $command\n" if $reply eq '';
    die "$who replied to $command with a terminator left in: '$reply'\n" if $reply =~ /[\r\n]/;
    return $reply;
}

sub expect {
    my ($who, $command, $want) = @_;
    my $reply = ask($who, $command);
    die "$who answers $command with '$reply', not '$want'\n" if $reply ne $want;
    return $reply;
}

my $no_error = '0,"No error"';

# A write to a LAN instrument returns once the message is sent, maybe before
# the instrument has acted on it; before another instrument measures what it
# set, its reply to *OPC? says it has.
sub settled {
    my ($who) = @_;
    expect($who, '*OPC?', '1');
}

for my $who (qw(supply dmm load)) {
    my $id = expect($who, '*IDN?', $identity{$who});
    printf "%-6s at %2d: %s\n", $who, $address{$who}, $id;
}

# Power-on: the supply reports its power-on event (PON, 128) once, the load
# the setups it lost while it was off, and the DMM nothing.
expect(supply => '*ESR?', '128');
expect(supply => '*ESR?', '0');
print "supply at power-on: *ESR? 128 (power on), then 0 once read\n";
my $lost = expect(load => 'SYST:ERR?', '-314,"Save/recall memory lost"');
expect(load => 'SYST:ERR?', $no_error);
print "load at power-on: SYST:ERR? $lost, then $no_error\n";
expect(dmm => '*ESR?', '0');
expect(dmm => 'SYST:ERR?', $no_error);
print "dmm at power-on: *ESR? 0, SYST:ERR? $no_error\n";

# Fixed dialogues, in short and long form; the ones without a reply are
# taken without an error, and a parameter other than the dialogue's is not.
my @dialogues = (
    [supply => 'SYST:BEEP:STAT?',              '0'],
    [supply => 'SYSTem:BEEPer:STATe?',         '0'],
    [supply => 'syst:beep:stat off',           undef],
    [supply => 'SYSTem:BEEPer:STATe OFF',      undef],
    [dmm    => 'SENS:VOLT:DC:NPLC?',           '+1.000000E+01'],
    [dmm    => 'SENSe:VOLTage:DC:NPLCycles?',  '+1.000000E+01'],
    [dmm    => 'TRIG:SOUR BUS',                undef],
    [dmm    => 'TRIGger:SOURce BUS',           undef],
    [load   => 'INP:PROT?',                    '0'],
    [load   => 'INPut:PROTection?',            '0'],
    [load   => 'INP:PROT:CLE',                 undef],
    [load   => 'INPut:PROTection:CLEar',       undef],
);
for my $dialogue (@dialogues) {
    my ($who, $command, $want) = @$dialogue;
    if (defined $want) {
        expect($who, $command, $want);
    } else {
        Brenholt::gpib_write($address{$who}, $command);
        my $error = ask($who, 'SYST:ERR?');
        die "$who took $command with '$error'\n" if $error ne $no_error;
    }
    printf "%-6s %-28s -> %s\n", $who, $command, $want // '(no reply, no error)';
}
Brenholt::gpib_write($address{dmm}, 'TRIG:SOUR IMM');
my $refused = ask(dmm => 'SYST:ERR?');
die "TRIG:SOUR IMM, no dialogue of the DMM, queued '$refused'\n" unless $refused =~ /^-224,/;
printf "%-6s %-28s -> %s (not its dialogue)\n", 'dmm', 'TRIG:SOUR IMM', $refused;

# The DMM takes 150 ms a reading: a read with a shorter timeout times out
# and leaves the reply queued, without an error; a longer one gets it.
Brenholt::set_gpib_timeout($dmm_delay_ms / 3);
my $early = Brenholt::gpib_query($address{dmm}, 'SENS:VOLT:DC:NPLC?');
die "the DMM answered '$early' within @{[$dmm_delay_ms / 3]} ms\n" if $early ne '';
Brenholt::set_gpib_timeout($timeout_ms);
my $late = Brenholt::gpib_read($address{dmm});
die "the DMM's late reply reads '$late'\n" if $late ne '+1.000000E+01';
expect(dmm => 'SYST:ERR?', $no_error);
printf "dmm with a %d ms timeout: no reply; read again with %d ms: %s, no error\n",
    $dmm_delay_ms / 3, $timeout_ms, $late;

# The DMM's error queue holds 10 entries; more errors overflow it.
Brenholt::gpib_write($address{dmm}, join ';', ('BOGUS') x 12);
my $count = expect(dmm => 'SYST:ERR:COUN?', '10');
my $first = expect(dmm => 'SYST:ERR?', '-113,"Undefined header"');
Brenholt::gpib_write($address{dmm}, '*CLS');
expect(dmm => 'SYST:ERR:COUN?', '0');
print "dmm after 12 bad headers: $count errors queued, the first $first; *CLS empties it\n";

# The load ends messages with LF and replies with CR LF: two messages in one
# write give two replies, each handed on without its CR LF.
Brenholt::gpib_write($address{load}, "INP:PROT?\nFUNC?\n");
my @replies = map { Brenholt::gpib_read($address{load}) } 1 .. 2;
die "the load answers two messages with '" . join("', '", @replies) . "'\n"
    if "@replies" ne '0 RES';
print "load, two messages in one write: replies '$replies[0]' and '$replies[1]'\n";

Brenholt::gpib_write($address{supply}, '*CLS;VOLT 0;CURR 2;OUTP ON');
settled('supply');
print "   set V   DMM V     supply A\n";
for my $volts (1, 2.5, 5, 12) {
    Brenholt::gpib_write($address{supply}, "VOLT $volts");
    settled('supply');
    my $measured = ask(dmm => 'MEAS:VOLT:DC?');
    my $amps = ask(supply => 'MEAS:CURR?');
    printf "%8.3f %8.4f %10.5f\n", $volts, $measured, $amps;
    die "the DMM reads $measured V with $volts V set\n" if abs($measured - $volts) > 1e-6;
    # 10 ohm of load beside the DMM's 10 Mohm.
    my $expected = $volts / 10 + $volts / 10e6;
    die "the supply delivers $amps A, expected $expected A\n" if abs($amps - $expected) > 1e-6;
}

# A voltage beyond the supply's 60 V is refused, not clamped.
Brenholt::gpib_write($address{supply}, 'VOLT 75');
my $kept = ask(supply => 'VOLT?');
my $error = ask(supply => 'SYST:ERR?');
die "VOLT 75 left the supply at $kept V\n" if $kept != 12;
die "VOLT 75 queued '$error'\n" unless $error =~ /^-222,/;
print "VOLT 75 refused: $error, still $kept V\n";

Brenholt::gpib_write($address{supply}, 'OUTP OFF');
settled('supply');
my $off = ask(dmm => 'MEAS:VOLT:DC?');
die "the output is off but the DMM reads $off V\n" if $off != 0;
print "output off: DMM reads $off V\n";
