/*
 * Benchrig_JTAGUSB_GPIB32_PPort: the instrument library.
 *
 * Every hardware operation of a bench script goes through these sixteen
 * functions: instruments on a GPIB bus, a JTAG scan chain behind a USB
 * controller, a PC parallel port and single boundary-scan pins.
 *
 * Integers are 32 bits wide. Strings are NUL-terminated bytes owned by the
 * caller and valid for the one call; the library keeps no pointer after it
 * returns. Output buffers carry no capacity argument: each function states
 * the capacity it relies on and never writes past it.
 *
 * The bench. Today every family runs on a simulated bench: a GPIB bus with
 * a DC power supply at address BENCHRIG_SIM_SUPPLY_ADDRESS and a digital
 * multimeter at BENCHRIG_SIM_METER_ADDRESS whose input is wired to the
 * supply's output. The JTAG chain and its boundary-scan pins are simulated
 * as their sections below describe; the parallel-port family is not built
 * yet and answers BENCHRIG_E_NOT_IMPLEMENTED as described below.
 *
 * Results. Functions returning int give a non-negative value on success
 * and one of the negative BENCHRIG_E_* codes below on failure. Bad input
 * (a null pointer, a negative length, an address out of range) always gives
 * an error result and never undefined behaviour; nothing is written through
 * a null pointer. No C++ exception leaves the library: an internal failure
 * (such as running out of memory) gives BENCHRIG_E_INTERNAL.
 *
 * Threads. Every function may be called from any thread at any time. One
 * lock guards the whole bench, so each call sees and leaves the bench whole
 * and the writes and reads of one gpib_query are not interleaved with other
 * threads' transfers. A call that waits out a GPIB timeout does not hold
 * the lock while it waits, so other threads' calls go on meanwhile.
 */
#ifndef BENCHRIG_JTAGUSB_GPIB32_PPORT_H
#define BENCHRIG_JTAGUSB_GPIB32_PPORT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Capacity of the reply buffer of gpib_read and gpib_query, NUL included. */
#define BENCHRIG_GPIB_REPLY_CAPACITY 1024
/* Capacity of the scan-out buffer of jtag_scan_ir and jtag_scan_dr, NUL included. */
#define BENCHRIG_JTAG_SCAN_CAPACITY 1008

/* Result codes. */
#define BENCHRIG_OK 0
#define BENCHRIG_E_NULL_POINTER (-1)    /* a required pointer is null */
#define BENCHRIG_E_BAD_LENGTH (-2)      /* a length out of range, or a text of the wrong length */
#define BENCHRIG_E_BAD_ARGUMENT (-3)    /* a setting or value is outside its range */
#define BENCHRIG_E_BAD_ADDRESS (-4)     /* a GPIB address outside 0..30, or no port there */
#define BENCHRIG_E_NO_LISTENER (-5)     /* no instrument at the GPIB address */
#define BENCHRIG_E_TIMEOUT (-6)         /* the instrument had no reply in time */
#define BENCHRIG_E_NOT_IMPLEMENTED (-7) /* the family is not built yet */
#define BENCHRIG_E_INTERNAL (-8)        /* the library failed inside */
#define BENCHRIG_E_BAD_PIN (-9)         /* no such pin, or it cannot serve that use */

/* GPIB primary addresses run from 0 to this; 0 is the controller's own. */
#define BENCHRIG_GPIB_MAX_ADDRESS 30
/* The GPIB timeout until set_gpib_timeout changes it. */
#define BENCHRIG_GPIB_DEFAULT_TIMEOUT_MS 2000
/* Where the simulated bench puts its instruments. */
#define BENCHRIG_SIM_SUPPLY_ADDRESS 5
#define BENCHRIG_SIM_METER_ADDRESS 22

/*
 * GPIB
 *
 * Instruments speak IEEE 488.2 and SCPI. A command goes to the instrument
 * with gpib_write; a reply it makes waits in its output queue until
 * gpib_read takes it (gpib_query does both under one lock). A new write
 * to an instrument discards a reply still waiting there, and the
 * instrument reports SCPI error -410 "Query INTERRUPTED".
 *
 * Timeout: a read with no reply waiting, and any transfer to an address
 * with no instrument, waits the GPIB timeout and then fails with an empty
 * reply. Errors that an instrument finds in a command (an unknown header,
 * a value out of limits) do not fail the transfer: the instrument queues
 * them in its SCPI error queue, read with "SYST:ERR?".
 *
 * Simulated instruments (every one also takes *IDN? *RST *CLS *OPC *OPC?
 * *ESR? *ESE *ESE? *SRE *SRE? *STB? *TST? *WAI, SYST:ERR?, SYST:ERR:COUN?
 * and SYST:VERS?; headers in any case, short or long form, several units
 * separated by ';', a trailing "\n" or "\r\n" accepted):
 *   5  "Benchrig,PS-3005,SIM0001,1.0"  DC power supply, 0-30 V, 0-5 A:
 *      [SOUR:]VOLT <v>|MIN|MAX|DEF, VOLT?, [SOUR:]CURR <a>, CURR?,
 *      OUTP ON|OFF|1|0, OUTP?, MEAS:VOLT? (0 while the output is off),
 *      MEAS:CURR? (the output voltage over the meter's 10 Mohm input).
 *   22 "Benchrig,DM-4050,SIM0002,1.0"  digital multimeter reading the
 *      supply's output: CONF:VOLT:DC, CONF?, MEAS:VOLT:DC?, READ?, FETC?.
 * Numbers are replied as "3.300000E+00". A setting out of its limits is
 * refused with -222 "Data out of range" (a choice or keyword that does not
 * exist with -224 "Illegal parameter value") and left as it was.
 */

/*
 * Debug output: level 0 silences it; any positive level prints one line to
 * stderr for every bus transfer and every error, non-printable bytes
 * escaped C-style:
 *   gpib: write 5 "VOLT 3.3" (8 bytes)
 *   gpib: read 22 -> "3.300000E+00" (12 bytes)
 *   gpib: read 7: timeout after 50 ms (no instrument)
 *   gpib: 5: error -113,"Undefined header" in "FOO"
 * Returns BENCHRIG_OK, or BENCHRIG_E_BAD_ARGUMENT for a negative level,
 * which leaves the setting unchanged.
 */
int set_debug_gpib(int level);

/*
 * Sets the GPIB timeout in milliseconds (default
 * BENCHRIG_GPIB_DEFAULT_TIMEOUT_MS); 0 fails at once without waiting.
 * Returns BENCHRIG_OK, or BENCHRIG_E_BAD_ARGUMENT for a negative value,
 * which leaves the timeout unchanged.
 */
int set_gpib_timeout(int timeout_ms);

/*
 * Sends the `length` bytes at `command` to the instrument at `address` as
 * one transfer. The library goes by `length`, not by a NUL: a NUL byte
 * inside the length is part of the message, and an instrument rejects it
 * as SCPI error -101 "Invalid character". A length of 0 sends nothing.
 * Returns the number of bytes sent (`length`), or
 *   BENCHRIG_E_NULL_POINTER  command is null (even with length 0),
 *   BENCHRIG_E_BAD_LENGTH    length is negative,
 *   BENCHRIG_E_BAD_ADDRESS   address outside 0..30, at once,
 *   BENCHRIG_E_NO_LISTENER   no instrument there, after the timeout.
 */
int gpib_write(int address, const char *command, int length);

/*
 * Reads the oldest reply of the instrument at `address` into `reply`
 * (capacity BENCHRIG_GPIB_REPLY_CAPACITY), without its line terminator.
 * At most BENCHRIG_GPIB_REPLY_CAPACITY - 1 bytes are read and the text is
 * always NUL-terminated; the rest of a longer reply stays queued for the
 * next read. On every failure but a null `reply` the buffer holds "".
 * Returns the number of bytes read, or
 *   BENCHRIG_E_NULL_POINTER  reply is null (nothing is written),
 *   BENCHRIG_E_BAD_ADDRESS   address outside 0..30, at once,
 *   BENCHRIG_E_NO_LISTENER   no instrument there, after the timeout,
 *   BENCHRIG_E_TIMEOUT       no reply waiting, after the timeout; the
 *                            instrument reports -420 "Query UNTERMINATED".
 */
int gpib_read(int address, char *reply);

/*
 * gpib_write of `command` and `length`, then gpib_read into `reply`, with
 * the same arguments, capacity and results as those two. Arguments are
 * checked before anything is sent: a null `reply` sends nothing. When the
 * write fails its result is returned (and the timeout waited only once).
 * A command that makes no reply returns BENCHRIG_E_TIMEOUT.
 */
int gpib_query(int address, const char *command, int length, char *reply);

/*
 * JTAG
 *
 * A JTAG scan chain driven through a USB JTAG controller (TMS, TCK, TDI
 * and TDO; no TRST). On the simulated bench the controller, the chain and
 * its board are simulated one TCK at a time: every device has its own
 * TAP controller, instruction register and data registers, all of them
 * clocked by the same TMS and TCK. A simulated scan takes no time,
 * whatever the clock.
 *
 * The simulated chain, from TDI to TDO:
 *
 *   device   IR  IDCODE      instructions (opcodes)                 boundary
 *   BR-MCU7  4   0x14D3716B  EXTEST 0000, SAMPLE/PRELOAD 0010,       4 cells
 *                            IDCODE 0110, BYPASS 1111
 *   BR-PX24  5   0x21024587  EXTEST 00000, SAMPLE/PRELOAD 00010,     24 cells
 *                            CLAMP 00100, HIGHZ 00101,
 *                            IDCODE 00110, BYPASS 11111
 *   BR-GL3   3   none        EXTEST 000, SAMPLE/PRELOAD 010,         2 cells
 *                            BYPASS 111
 *
 * so the instruction path is 4 + 5 + 3 = 12 bits, and after jtag_reset the
 * data path is 32 + 32 + 1 = 65 bits (IDCODE, IDCODE, BYPASS). BR-PX24 is
 * the board's device, whose pins the boundary-scan pin functions below
 * address; its pins and the board's wiring are listed there.
 *
 * Registers. Test-Logic-Reset loads IDCODE, or BYPASS into a device without
 * one. Capture-IR loads ...0001 (bit 0 = 1, bit 1 = 0, the rest 0), so a
 * 12-bit jtag_scan_ir gives 0001 00001 001 (without the spaces). BYPASS
 * selects one bit that captures 0, IDCODE the 32-bit code; an opcode a
 * device does not list acts as BYPASS. SAMPLE/PRELOAD and EXTEST select
 * the boundary register: Capture-DR loads each pin's cell with the level on
 * the pin and each control cell with the enable it puts out, Update-DR
 * loads the update latches. Under EXTEST, and CLAMP (which selects BYPASS),
 * the latches drive the pins; HIGHZ (BYPASS too) switches every driver
 * off; under any other instruction the device's own logic drives its pins,
 * which on the simulated bench holds every cell at its safe value (0,
 * tri-state and bidirectional drivers off).
 *
 * Scan text. datain and the scan-out are text, one character '0' or '1'
 * per bit, written the way register values are: most significant bit on
 * the left. The LAST character is bit 0, the first bit shifted into TDI,
 * and the last character of the scan-out is the first bit that came out of
 * TDO. With the devices listed from TDI to TDO, the text therefore reads
 * device by device, the TDI end on the left and the TDO end on the right.
 * After jtag_reset a 65-bit jtag_scan_dr of zeros gives (without spaces)
 *   00010100110100110111000101101011 00100001000000100100010110000111 0
 *   BR-MCU7's 0x14D3716B             BR-PX24's 0x21024587             BR-GL3
 * and with every device in BYPASS (a 12-bit IR scan of ones), an 8-bit DR
 * scan of 00000001 gives 00001000: the bit shifted in first comes out
 * after the three bypass bits, whose captured 0s come out before it.
 */

/* The most bits one scan shifts: its scan-out and a NUL fill the buffer. */
#define BENCHRIG_JTAG_MAX_CHAIN_LENGTH (BENCHRIG_JTAG_SCAN_CAPACITY - 1)
/* The TCK until jtag_set_clock changes it. */
#define BENCHRIG_JTAG_DEFAULT_CLOCK_HZ 1000000

/*
 * Debug output: level 0 (the default) silences it; any positive level
 * prints one line to stderr for every TAP move, scan, reset, clock
 * setting, pin operation and refused request. A TAP move is one line with
 * its TMS bits in the order clocked; a scan's line shows its scan text as
 * above, the TMS path into the Shift state on the line before it.
 *   jtag: reset: TMS 11111 -> Test-Logic-Reset
 *   jtag: TMS 01100: Test-Logic-Reset -> Shift-IR
 *   jtag: IR scan, 12 bits: in 111111111111 out 000100001001, ends in Run-Test/Idle
 *   jtag: TMS 100: Run-Test/Idle -> Shift-DR
 *   jtag: DR scan, 8 bits: in 00000001 out 00001000, ends in Run-Test/Idle
 *   jtag: DR scan refused: chain length 0 outside 1 to 1007
 *   jtag: clock 1000000 Hz asked, 1000000 Hz set (divisor 29)
 *   jtag: clock 100 Hz asked: refused (slowest 458 Hz), kept 1000000 Hz
 *   jtag: pins: SAMPLE/PRELOAD, then EXTEST into BR-PX24, BYPASS into the others
 *   jtag: set pin 11 (OUT0) to 1
 *   jtag: get pin 1 (IN0): 1
 *   jtag: set pin 1 to 1 refused: pin 1 (IN0) is an input
 *   jtag: get pin 99 refused: BR-PX24 has no pin 99
 *   jtag: wait time 10 us set
 *   jtag: wait time -1 us refused, kept 10 us
 *   jtag: debug level -1 refused, kept 1
 * A pin operation's own line comes after the lines of the scans it made.
 * Returns BENCHRIG_OK, or BENCHRIG_E_BAD_ARGUMENT for a negative level,
 * which leaves the level unchanged.
 */
int jtag_set_debug(int level);

/*
 * Clocks five TCKs with TMS high, which brings every TAP to
 * Test-Logic-Reset from any state: each device holds IDCODE (BYPASS
 * without one) and drives its pins by its own logic again. The clock is
 * kept; the pin functions' outputs image returns to the safe values.
 * Returns BENCHRIG_OK.
 */
int jtag_reset(void);

/*
 * Sets TCK. The controller divides a 60 MHz base clock by a 16-bit
 * divisor: TCK = 60 MHz / (2 * (1 + divisor)), divisor 0 to 65535, so from
 * 30 MHz down to 457.76 Hz. The fastest clock not above clock_hz is set (a
 * request above 30 MHz gets 30 MHz) and returned in Hz, rounded to the
 * nearest Hz: 1000000 gives 1000000 (divisor 29), 999999 gives 967742
 * (divisor 30), 458 gives 458 (divisor 65502). Until set, TCK is
 * BENCHRIG_JTAG_DEFAULT_CLOCK_HZ. Returns the clock set, or
 * BENCHRIG_E_BAD_ARGUMENT for a request of 0 Hz or less, or below the
 * slowest clock (457 Hz or less), which keeps the clock.
 */
int jtag_set_clock(int clock_hz);

/*
 * One scan of the instruction path (jtag_scan_ir) or the data path
 * (jtag_scan_dr): from wherever the TAPs are through Capture-IR or
 * Capture-DR to Shift-IR or Shift-DR, chain_length bits of datain shifted
 * in (the last with TMS high, into Exit1), Update, and the chain ends in
 * Run-Test/Idle. The bits that came out of TDO go into `dataout` (capacity
 * BENCHRIG_JTAG_SCAN_CAPACITY, never more) as scan text of exactly
 * chain_length characters and a NUL. A chain_length other than the path's
 * length is shifted as asked, as real hardware does: a longer scan's extra
 * bits come back out of TDO delayed by the path, a shorter one leaves the
 * registers partly shifted.
 * Returns the number of bits shifted (chain_length), or, with `dataout`
 * holding "ERROR: " and the reason and nothing shifted:
 *   BENCHRIG_E_NULL_POINTER  datain is null, or dataout is null (then
 *                            nothing is written),
 *   BENCHRIG_E_BAD_LENGTH    chain_length outside 1 to
 *                            BENCHRIG_JTAG_MAX_CHAIN_LENGTH, or datain not
 *                            exactly chain_length characters (it is read
 *                            no further than one character past them, but
 *                            must be NUL-terminated like every string),
 *   BENCHRIG_E_BAD_ARGUMENT  a character of datain other than '0' or '1'.
 */
int jtag_scan_ir(int chain_length, const char *datain, char *dataout);
int jtag_scan_dr(int chain_length, const char *datain, char *dataout);

/*
 * Parallel port: not built yet on the simulated bench.
 *
 * read_parallel_port returns BENCHRIG_E_NOT_IMPLEMENTED.
 * write_parallel_port returns BENCHRIG_E_BAD_ARGUMENT for a value above
 * 255, else BENCHRIG_E_NOT_IMPLEMENTED.
 * parallel_port_scan writes its scan-out into `dataout` in place, within
 * the string's present length (strlen), and never past it. It returns
 * BENCHRIG_E_NULL_POINTER when datain or dataout is null, else
 * BENCHRIG_E_NOT_IMPLEMENTED for now; on any failure dataout is untouched.
 */
int read_parallel_port(unsigned int address);
int write_parallel_port(unsigned int address, unsigned int value);
int parallel_port_scan(int si_pin, int so_pin, int clk_pin, const char *datain, char *dataout);

/*
 * Boundary-scan pins
 *
 * Single pins of the board's device BR-PX24, by package pin number, driven
 * and sensed through real scans of the chain. The first pin call after
 * jtag_reset, or after a scan of the caller's, loads SAMPLE/PRELOAD into
 * BR-PX24 and BYPASS into the other devices, preloads the outputs image
 * and then loads EXTEST, which hands the pins to the image; a set then
 * shifts the image with the pin's new level through Update-DR, a get
 * captures the pins with a DR scan that shifts the image back unchanged.
 * The image starts at the safe values (outputs 0, tri-state and
 * bidirectional drivers off) and keeps every level set until jtag_reset.
 * After a pin call the chain is in Run-Test/Idle with EXTEST in BR-PX24 and
 * BYPASS in the others, so a raw DR scan then goes through BR-PX24's
 * boundary register: a script that mixes raw scans with pin calls calls
 * jtag_reset before its raw scans.
 *
 * BR-PX24's pins (cell: the boundary register bit, 0 nearest TDO; a
 * control cell has no pin and enables its driver at 1):
 *   pins   names      cells  function
 *   1-8    IN0-IN7    0-7    inputs
 *   11-18  OUT0-OUT7  8-15   outputs
 *   21     TSO0       17     tri-state output, control cell 16
 *   22     TSO1       19     tri-state output, control cell 18
 *   25     BIO0       21     bidirectional, control cell 20
 *   26     BIO1       23     bidirectional, control cell 22
 * The other devices' cells: BR-MCU7 0 PA0 (pin 3) and 1 PA1 (pin 4)
 * inputs, 2 PB0 (pin 9) and 3 PB1 (pin 10) outputs; BR-GL3 0 A (pin 1)
 * input, 1 Y (pin 2) output.
 *
 * The board's wiring, each output driving an input:
 *   OUT0 -> IN0, OUT1 -> IN1   loops for an interconnect test
 *   TSO0 -> IN2, BIO0 -> IN3   the input reads 1 until the pin is set
 *   OUT2 -> BIO1               BIO1 reads OUT2 until BIO1 is set itself
 *   BR-MCU7 PB0 -> IN4         BR-MCU7 in BYPASS holds PB0 at 0
 *   OUT3 -> BR-MCU7 PA0        seen by EXTEST scans of BR-MCU7
 * A pin nothing drives (IN5-IN7, a tri-state output switched off) reads
 * its pull-up level, 1; a pin that drives reads its own level.
 *
 * Threads: a pin call waits the settle time (VTXScanSetWaitTime) with the
 * bench unlocked, so other threads' calls go on meanwhile. A get makes sure
 * EXTEST drives the pins, waits, then captures; another thread's calls may
 * come between those two steps, each of which leaves the bench whole.
 */

/*
 * Drives pin `pin` of BR-PX24 at `level` through EXTEST, every other
 * output keeping its level, then waits the settle time. A tri-state or
 * bidirectional pin has its driver switched on as well, until jtag_reset.
 * Returns BENCHRIG_OK, or, with nothing driven:
 *   BENCHRIG_E_BAD_ARGUMENT  level other than 0 or 1 (checked first),
 *   BENCHRIG_E_BAD_PIN       no such pin on BR-PX24, or an input-only pin.
 */
int VTXScanSetPin(unsigned int pin, int level);

/*
 * Samples pin `pin` of BR-PX24, any of its pins (an output reads the level
 * on it): makes sure EXTEST drives the pins, waits the settle time and
 * captures them. Returns 1 with the level, 0 or 1, written to *level; or 0
 * without writing it for a pin BR-PX24 does not have, a null `level` or an
 * internal failure.
 */
int VTXScanGetPin(unsigned int pin, signed char *level);

/*
 * Sets the settle time in microseconds that each pin call waits between
 * the Update that drives the pins and the next capture (default 0).
 * Returns BENCHRIG_OK, or BENCHRIG_E_BAD_ARGUMENT for a negative value,
 * which leaves it unchanged.
 */
int VTXScanSetWaitTime(int wait_us);

#ifdef __cplusplus
}
#endif

#endif
