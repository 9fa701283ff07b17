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
 * The bench. A bench has up to three families of hardware: a GPIB bus, a
 * JTAG chain (with the boundary-scan pins of one of its devices) and
 * parallel ports. Each family it has runs on a back end of its own, the
 * simulation unless the bench file places it elsewhere. The built-in bench
 * simulates all three: a GPIB bus with a DC power supply at address
 * BENCHRIG_SIM_SUPPLY_ADDRESS and a digital multimeter at
 * BENCHRIG_SIM_METER_ADDRESS whose input is wired to the supply's output; a
 * JTAG chain of three devices on a board whose boundary-scan pins are wired
 * to each other; and three parallel ports with a shift register and a
 * loopback plug on them. Each family's section below describes its part of
 * the built-in bench.
 *
 * A real back end keeps every contract below. The JTAG family's openocd back
 * end (docs/jtag-through-openocd.md) runs the chain a bench file describes
 * on a real chain through OpenOCD, which the library starts as a program of
 * its own: the scans and pin calls give what the simulated chain would, and
 * besides what each function lists, jtag_set_clock gives the clock OpenOCD
 * reports it set, refuses below 1000 Hz, and gives BENCHRIG_E_NOT_IMPLEMENTED
 * where the adapter cannot set its clock; a jtag_scan_ir that is set to get
 * no scan-out gives BENCHRIG_E_NOT_IMPLEMENTED; and when OpenOCD or its
 * adapter fails, calls give BENCHRIG_E_UNREACHABLE after one stderr line.
 *
 * A family the bench does not have answers each of its calls at once with
 * BENCHRIG_E_NO_FAMILY: GPIB replies get the empty text, JTAG scans
 * "ERROR: the bench has no JTAG chain", parallel_port_scan leaves dataout
 * untouched and VTXScanGetPin returns 0; with the family's debug switch on,
 * each such call prints one line saying so. The four settings functions
 * (set_debug_gpib, set_gpib_timeout, jtag_set_debug, VTXScanSetWaitTime)
 * are the library's own and work on every bench.
 *
 * Bench files. The environment variable BENCHRIG_BENCH names a YAML bench
 * file that describes another bench (docs/bench-files.md): its families,
 * what each holds and the back end each runs on; the
 * library reads it once, when the first call builds the bench. Unset or
 * empty, the built-in bench described here runs. A file that cannot be
 * loaded is reported on stderr once, one line per fault with the file, line
 * and key, and then every function fails with BENCHRIG_E_BAD_BENCH: its
 * string outputs get the empty text (GPIB) or "ERROR: " and the reason
 * (JTAG scans), parallel_port_scan leaves dataout untouched and
 * VTXScanGetPin returns 0. Nothing runs on a half-read bench.
 *
 * Results. Functions returning int give a non-negative value on success
 * and one of the negative BENCHRIG_E_* codes below on failure. Bad input
 * (a null pointer, a negative length, an address out of range) always gives
 * an error result and never undefined behaviour; nothing is written through
 * a null pointer. No C++ exception leaves the library: an internal failure
 * (such as running out of memory) gives BENCHRIG_E_INTERNAL. Each function's
 * comment says what it checks, in which order, and what each bad input
 * gives ("Bad input:").
 *
 * What no library can check, and the caller owes: a non-null pointer points
 * at memory the caller owns; a text is NUL-terminated where the function
 * says it reads one; a `length` is no more than the bytes the caller has at
 * `command`; an output buffer has its stated capacity. A call that breaks
 * one of these reads or writes past the caller's memory.
 *
 * Threads. Every function may be called from any thread at any time, and
 * no call races with another: each family of the bench has a lock of its
 * own, held for the whole of one operation of its back end. Each call is
 * one atomic step against its family: it sees and leaves the family whole,
 * and the write and the read of one gpib_query are one step, so no other
 * thread's transfer to that instrument comes between them; a
 * parallel_port_scan shifts all its
 * bits in one. Families do not wait for each other: a GPIB transfer that
 * waits on its instrument holds up no JTAG scan and no port access of
 * another thread. The simulated chain and the simulated ports share one
 * lock, since the board's pins may be wired to the ports' lines. Waits of
 * the simulation happen with its lock released, so other threads' calls go
 * on meanwhile: a GPIB timeout, and the settle time of the pin calls, which
 * makes VTXScanGetPin two atomic steps (making sure EXTEST drives the pins,
 * then capturing them). Real GPIB instruments (the resources back end) are
 * locked one link at a time in place of the whole bus: a transfer holds the
 * lock of its instrument's link (its connection, serial line or device) for
 * the whole of it, a query's write and read included, and waits for its
 * reply holding that lock alone, so a slow instrument holds up no transfer
 * to an instrument on another link; instruments that share a link (behind
 * one Prologix controller, on one GPIB board) share its lock and are
 * reached one after the other. The settings are read and set without any
 * family's lock.
 * Sequences of calls from different threads interleave: another thread's
 * write between a gpib_write and a gpib_read discards the reply they were
 * after (gpib_query cannot be split so), and another thread's jtag_reset or
 * scan between two scans changes what the second one sees. Each debug line
 * is printed whole, in one write, but the lines of one call may come
 * between the lines of another. The bench is never destroyed, so a call
 * still running in another thread while the process exits finds it whole.
 *
 * Processes. A process may fork at any time, even while another of its
 * threads is inside a call, and the child's calls work: no lock of the
 * library is left held in the child. A family that a thread of the parent
 * was inside of at the fork is built again from the bench, as at power-on,
 * at the child's first call of it; the others go on as they stood. A back
 * end's connections and engine processes stay the parent's: the child makes
 * its own. A child traces into a file of its own and answers none of its
 * calls from its parent's replay (see BENCHRIG_TRACE below).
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
#define BENCHRIG_E_NOT_IMPLEMENTED (-7) /* the bench's back end cannot do this */
#define BENCHRIG_E_INTERNAL (-8)        /* the library failed inside */
#define BENCHRIG_E_BAD_PIN (-9)         /* no such pin, or it cannot serve that use */
#define BENCHRIG_E_BAD_BENCH (-10)      /* the bench description could not be loaded */
/* A replayed call did not match the trace (see BENCHRIG_REPLAY below). */
#define BENCHRIG_E_REPLAY_MISMATCH (-11)
/* The bench has no such family: no GPIB bus, no JTAG chain (so no scan
 * pins) or no parallel port. Settings calls work on every bench. */
#define BENCHRIG_E_NO_FAMILY (-12)
/* The family's back end cannot reach its hardware: on real parallel ports
 * no such device, no permission, a port claimed by another program, or a
 * device that went away. Said once on stderr, one line naming the family,
 * the back end, the device and the cause; every later call that needs the
 * same hardware fails with this code at once. A back end that runs an
 * engine (the JTAG family's openocd) gives it when the engine is missing,
 * fails to start or is gone, or its adapter is; there a later call starts
 * the engine again. A GPIB instrument on USB gives it when its device is
 * not there, cannot be opened or goes away; there every later call looks
 * for it again. A serial GPIB instrument (an ASRL resource) gives it for
 * its line: no such device, no permission, held by another program, or
 * gone (an adapter unplugged); each later call opens the line again, and
 * goes on once it is back. */
#define BENCHRIG_E_UNREACHABLE (-13)

/* GPIB primary addresses run from 0 to this; 0 is the controller's own. */
#define BENCHRIG_GPIB_MAX_ADDRESS 30
/* The GPIB timeout until set_gpib_timeout changes it. */
#define BENCHRIG_GPIB_DEFAULT_TIMEOUT_MS 2000
/* Where the simulated bench puts its instruments. */
#define BENCHRIG_SIM_SUPPLY_ADDRESS 5
#define BENCHRIG_SIM_METER_ADDRESS 22

/*
 * Recording and replay, set by two environment variables that the library
 * reads once, at the first call of any function:
 *   BENCHRIG_TRACE   a file, truncated when it is opened, or "stderr": every
 *                    call is written there as it returns, one line with its
 *                    arguments, result and outputs. A file another process
 *                    traces into (a parent that ran this one) is left to it:
 *                    this process traces into FILE.<its pid> instead. A
 *                    trace that cannot be written is said once on stderr and
 *                    written no more; no call's result changes.
 *   BENCHRIG_REPLAY  a trace answered in place of the bench, which is not
 *                    used at all: each call must match the next recorded
 *                    one (function and arguments) and gets its recorded
 *                    result and outputs. A trace that cannot be read fails
 *                    every call; a call that does not match, or comes after
 *                    the end, fails with every call after it. A failed call
 *                    returns BENCHRIG_E_REPLAY_MISMATCH (VTXScanGetPin 0),
 *                    with its reply or scan-out buffer set to "". A child of
 *                    a replaying process answers every call so, and a trace
 *                    that cannot be read (a directory, more than 128 MiB)
 *                    is said once on stderr and read no more.
 * The lines and the messages are described in docs/trace-format.md.
 */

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
 * reply. An instrument that takes time to answer (the built-in ones answer
 * at once) has its reply waited for within the timeout; a read that would
 * have to wait longer times out the same way, the instrument reports no
 * error, and the reply stays queued for a later read. Errors that an
 * instrument finds in a command (an unknown header, a value out of limits)
 * do not fail the transfer: the instrument queues them in its SCPI error
 * queue, read with "SYST:ERR?".
 *
 * Simulated instruments (every one also takes *IDN? *RST *CLS *OPC *OPC?
 * *ESR? *ESE *ESE? *SRE *SRE? *STB? *TST? *WAI, SYST:ERR?, SYST:ERR:COUN?,
 * SYST:VERS?, and SCPI's STATus subsystem: STAT:OPER[:EVEN]?, STAT:OPER:COND?,
 * STAT:OPER:ENAB, :PTR, :NTR and their queries, the same under STAT:QUES,
 * and STAT:PRES, whose summary bits are bits 3 (QUES) and 7 (OPER) of *STB?;
 * headers in any case, short or long form, several units separated by ';',
 * a trailing "\n" or "\r\n" accepted):
 *   5  "Benchrig,PS-3005,SIM0001,1.0"  DC power supply, 0-30 V, 0-5 A:
 *      [SOUR:]VOLT <v>|MIN|MAX|DEF, VOLT? [MIN|MAX|DEF], [SOUR:]CURR <a>,
 *      CURR?, OUTP ON|OFF|<n>, OUTP?, MEAS:VOLT? (0 while the output is
 *      off), MEAS:CURR? (the output voltage over the meter's 10 Mohm input).
 *   22 "Benchrig,DM-4050,SIM0002,1.0"  digital multimeter reading the
 *      supply's output, DC ranges 0.1, 1, 10, 100 and 1000 V:
 *      CONF:VOLT:DC [<range>|AUTO|MIN|MAX|DEF[,<resolution>]], CONF?,
 *      MEAS:VOLT:DC? [<range>...[,<resolution>]], READ?, FETC?,
 *      VOLT:RANG <range>|AUTO, VOLT:RANG?, VOLT:RES, VOLT:RES?,
 *      SAMP:COUN <1-50>, SAMP:COUN?. A range is the reading expected and
 *      selects the smallest range that holds it; left out, the meter
 *      autoranges. A reading beyond the range is 9.900000E+37 and sets
 *      STAT:QUES bit 0 (VOLTage). CONF? replies "VOLT <range>,<resolution>";
 *      READ? replies SAMP:COUN readings, comma-separated.
 * Numbers are replied as "3.300000E+00", and take suffix units with the
 * multipliers of IEEE 488.2 ("500 mV", "100 MA", "2 KV"; -131 "Invalid
 * suffix" for another unit). Decimal data is rounded where a whole number
 * is wanted (*ESE 1.5 is *ESE 2, SAMP:COUN 2.6 is 3). A setting out of its
 * limits is refused with -222 "Data out of range" (a choice or keyword that
 * does not exist with -224 "Illegal parameter value") and left as it was.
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
 * Bad input: any int is safe; INT_MIN is refused like -1.
 */
int set_debug_gpib(int level);

/*
 * Sets the GPIB timeout in milliseconds (default
 * BENCHRIG_GPIB_DEFAULT_TIMEOUT_MS); 0 fails at once without waiting.
 * Returns BENCHRIG_OK, or BENCHRIG_E_BAD_ARGUMENT for a negative value,
 * which leaves the timeout unchanged.
 * Bad input: any int is safe; INT_MIN is refused like -1.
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
 * Bad input: checked in the order above, so a null command with a negative
 * length gives BENCHRIG_E_NULL_POINTER; nothing is sent on any of them.
 * `command` need not be NUL-terminated: exactly `length` bytes are read. A
 * `length` larger than the caller's buffer at `command` is the caller's
 * fault, which the library cannot see: it reads that many bytes.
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
 *                            instrument reports -420 "Query UNTERMINATED"
 *                            (not for a reply still on its way).
 * Bad input: a null reply is checked first (with any address); any int
 * address is safe. `reply` must have the whole capacity, however short the
 * reply expected.
 */
int gpib_read(int address, char *reply);

/*
 * gpib_write of `command` and `length`, then gpib_read into `reply`, with
 * the same arguments, capacity and results as those two. Arguments are
 * checked before anything is sent: a null `reply` sends nothing. When the
 * write fails its result is returned (and the timeout waited only once).
 * A command that makes no reply returns BENCHRIG_E_TIMEOUT.
 * Bad input: checked in this order, nothing sent on any: null reply
 * (BENCHRIG_E_NULL_POINTER, nothing written), null command
 * (BENCHRIG_E_NULL_POINTER), negative length (BENCHRIG_E_BAD_LENGTH),
 * address outside 0..30 (BENCHRIG_E_BAD_ADDRESS); after all but the first
 * the reply holds "". `command` and `length` as for gpib_write.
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
 * The parallel port has no debug setting of its own and prints its lines
 * under this level too (see its section).
 * Returns BENCHRIG_OK, or BENCHRIG_E_BAD_ARGUMENT for a negative level,
 * which leaves the level unchanged.
 * Bad input: any int is safe; INT_MIN is refused like -1.
 */
int jtag_set_debug(int level);

/*
 * Clocks five TCKs with TMS high, which brings every TAP to
 * Test-Logic-Reset from any state: each device holds IDCODE (BYPASS
 * without one) and drives its pins by its own logic again. The clock is
 * kept; the pin functions' outputs image returns to the safe values.
 * Returns BENCHRIG_OK.
 * Bad input: none is possible; it takes no argument.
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
 * Bad input: any int is safe (INT_MAX gets 30 MHz, INT_MIN is refused).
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
 * Bad input: checked in the order above, datain before chain_length, so a
 * null datain with a bad length gives BENCHRIG_E_NULL_POINTER. Any int
 * chain_length is safe. datain is read no further than chain_length + 1
 * characters, so it may lack a NUL after those; one shorter than
 * chain_length must have its NUL within them (a NUL inside them cuts it
 * short: BENCHRIG_E_BAD_LENGTH). dataout must have the whole capacity,
 * whatever chain_length.
 */
int jtag_scan_ir(int chain_length, const char *datain, char *dataout);
int jtag_scan_dr(int chain_length, const char *datain, char *dataout);

/*
 * Parallel port
 *
 * The bench's PC parallel ports, by I/O address, and a serial scan
 * bit-banged through three of the first port's pins. Each port has three
 * byte-wide registers:
 *   base + 0  data     read and write
 *   base + 1  status   read only
 *   base + 2  control  read and write
 * The ports are at the three legacy base addresses below. Any other address
 * is no port: addresses do not wrap, so 0x10378 is not 0x378.
 *
 * Register bits and their DB-25 pins. A bit marked "~" is inverted in
 * hardware: it is 1 while its pin is low. Every other bit is 1 while its
 * pin is high.
 *   data     bits 0-7  D0-D7        pins 2-9  outputs; inputs while control bit 5 is 1
 *   status   bits 0-2  reserved: read 0
 *            bit 3     nError       pin 15    input
 *            bit 4     Select       pin 13    input
 *            bit 5     Paper-Out    pin 12    input
 *            bit 6     nAck         pin 10    input
 *            bit 7    ~Busy         pin 11    input
 *   control  bit 0    ~nStrobe      pin 1     output
 *            bit 1    ~nAutoFeed    pin 14    output
 *            bit 2     nInit        pin 16    output
 *            bit 3    ~nSelectIn    pin 17    output
 *            bit 4     IRQ enable   -         kept and read back; no interrupt is raised
 *            bit 5     direction    -         1: the data pins are inputs
 *            bits 6-7  reserved: read 0, writes ignored
 * By pin: 1 ~C0, 2-9 D0-D7, 10 S6, 11 ~S7, 12 S5, 13 S4, 14 ~C1, 15 S3,
 * 16 C2, 17 ~C3 (D data, S status, C control bit); 18-25 are ground.
 *
 * Reading the data register gives the value last written while the data
 * pins are outputs, and the levels of pins 2-9 while they are inputs: a
 * pin reads high through its pull-up unless a device drives it. A write
 * while they are inputs is kept and drives the pins once bit 5 is cleared.
 * The status register always shows its pins; an input no device drives is
 * pulled up, so status reads 0x78 with nothing plugged in.
 *
 * After power-on every port's data register is 0x00 (pins 2-9 low) and its
 * control register 0x00: pins 1, 14 and 17 high, pin 16 low, data pins
 * outputs, interrupts off.
 *
 * Devices see every change of their pins, whichever call makes it.
 *   0x378  an 8-bit shift register: serial in on pin 2 (D0), clock on pin 3
 *          (D1), serial out on pin 10 (nAck, status bit 6). On each rising
 *          edge of its clock every stage moves one place towards serial
 *          out and the first stage takes pin 2's level; pin 10 shows the
 *          last stage. It starts all 0.
 *   0x278  a loopback plug:
 *            pin 2 (D0)           -> pin 15 (nError):    data bit 0 shows on status bit 3
 *            pin 3 (D1)           -> pin 13 (Select):    data bit 1 shows on status bit 4
 *            pin 4 (D2)           -> pin 11 (~Busy):     data bit 2 shows inverted on bit 7
 *            pin 1 (~nStrobe)     -> pin 12 (Paper-Out): control bit 0 shows inverted on bit 5
 *            pin 16 (nInit)       -> pin 10 (nAck):      control bit 2 shows on status bit 6
 *          e.g. data 0x01 and control 0x01 give status 0x88.
 *   0x3BC  nothing.
 *
 * Debug output: the parallel port has no setting of its own but prints
 * under the JTAG debug level that jtag_set_debug sets. While that level is
 * positive it prints one line to stderr for every access it refuses or
 * ignores and for every scan; accesses that succeed print nothing.
 * Addresses have at least three hex digits, register values two, and a
 * one-bit scan says "1 bit":
 *   pport: read 0x300 refused (no port there)
 *   pport: write 0x379 = 0x12 ignored (status register is read-only)
 *   pport: write 0x300 = 0x01 ignored (no port there)
 *   pport: write 0x378 = 0x100 refused (value above 0xFF)
 *   pport: scan 8 bits on port 0x378, SI pin 2, SO pin 10, CLK pin 3: in 10110011 out 00000000
 *   pport: scan 0 bits on port 0x378, SI pin 2, SO pin 10, CLK pin 3: nothing shifted
 *   pport: scan on port 0x378, SI pin 2, SO pin 10, CLK pin 2 refused (SI and CLK are both pin 2)
 *   pport: scan on port 0x378, SI pin 2, SO pin 10, CLK pin 3 refused (datain is null)
 * A refused scan's line gives no bit count; its reason names the pin, the
 * character or the lengths at fault.
 */

/* The base addresses of the bench's parallel ports. */
#define BENCHRIG_PPORT_LPT1 0x378u
#define BENCHRIG_PPORT_LPT2 0x278u
#define BENCHRIG_PPORT_LPT3 0x3BCu
/* parallel_port_scan works on this port. */
#define BENCHRIG_PPORT_SCAN_PORT BENCHRIG_PPORT_LPT1

/*
 * Returns the byte in the register at `address` (0 to 255), or
 * BENCHRIG_E_BAD_ADDRESS when no port has a register there.
 * Bad input: any unsigned address is safe.
 */
int read_parallel_port(unsigned int address);

/*
 * Writes `value` (0 to 255) into the data or control register at `address`;
 * the port's devices see the pins change at once. Returns BENCHRIG_OK, or
 *   BENCHRIG_E_BAD_ARGUMENT  value above 255; nothing is written,
 *   BENCHRIG_E_BAD_ADDRESS   address is a status register, which is read
 *                            only, or no port has a register there; the
 *                            write is ignored.
 * Bad input: the value is checked before the address; any unsigned address
 * and value are safe.
 */
int write_parallel_port(unsigned int address, unsigned int value);

/*
 * Shifts the bits of `datain` through a serial device on the port at
 * BENCHRIG_PPORT_SCAN_PORT (0x378) and writes the bits it sends back into
 * `dataout`. The three pins are DB-25 pin numbers:
 *   si_pin   the bits out of the PC: a data pin 2-9 or a control pin 1, 14,
 *            16 or 17,
 *   clk_pin  the clock: the same choice, another pin than si_pin,
 *   so_pin   the bits into the PC: a status pin 10, 11, 12, 13 or 15.
 * Inversions are taken care of: a '1' is always a pin high.
 *
 * Scan text is that of the JTAG scans: one character '0' or '1' per bit,
 * the most significant bit on the left. So the LAST character of datain is
 * the first bit shifted out on SI, and the LAST character written to
 * dataout is the first bit read on SO. For each of the N = strlen(datain)
 * bits the scan sets SI, reads SO (the bit the device shows before the
 * clock edge), raises the clock and lowers it. It drives the clock low
 * before the first bit and leaves it low; the port's other pins keep their
 * levels. The N bits read go into the first N characters of `dataout`,
 * which is the caller's string, written in place: the characters after
 * them are left as they are and nothing is written past its strlen. A scan
 * through a pin no device drives reads it high (pulled up).
 *
 * Example on the default bench, whose register holds 00000000 at first:
 *   char out[] = "xxxxxxxx..";
 *   parallel_port_scan(2, 10, 3, "10110011", out);  // 8, out is "00000000.."
 *   parallel_port_scan(2, 10, 3, "00000000", out);  // 8, out is "10110011.."
 * The register gives back the 8 bits it was last sent, in the same order.
 * A longer scan reads those first and then its own first bits, 8 bits
 * late: after the two scans above, a 10-bit scan
 *   parallel_port_scan(2, 10, 3, "1100000001", out);  // 10, out is "0100000000"
 * reads the register's eight 0s and then, on the left, the "01" it sent
 * first. The next 8-bit scan then reads 11000000.
 *
 * Returns N (0 for an empty datain, which drives nothing), or one of these,
 * checked in this order before any pin is driven:
 *   BENCHRIG_E_NULL_POINTER  datain or dataout is null,
 *   BENCHRIG_E_BAD_PIN       a pin that is no DB-25 pin (1 to 25), is
 *                            ground (18 to 25) or cannot serve its use, or
 *                            si_pin equal to clk_pin,
 *   BENCHRIG_E_BAD_ARGUMENT  a character of datain other than '0' and '1',
 *   BENCHRIG_E_BAD_LENGTH    dataout shorter than datain,
 *   BENCHRIG_E_BAD_ADDRESS   the bench has no port at 0x378,
 *   BENCHRIG_E_BAD_PIN       si_pin or clk_pin a data pin while the data
 *                            pins are inputs (control bit 5 of 0x378 set).
 * On any failure dataout is untouched. A scan holds the bench for its whole
 * length: no other thread's port access comes between its bits.
 * Bad input: any int pin is safe, and null pointers are refused before
 * anything is read. datain and dataout carry no length: the library
 * measures both with strlen, so both must be NUL-terminated (the caller's
 * contract: an unterminated one is read past its end, which no check can
 * see). Nothing is written at or past dataout's NUL.
 */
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
 * Bad input: any pin and level are safe; nothing is waited on a refusal.
 */
int VTXScanSetPin(unsigned int pin, int level);

/*
 * Samples pin `pin` of BR-PX24, any of its pins (an output reads the level
 * on it): makes sure EXTEST drives the pins, waits the settle time and
 * captures them. Returns 1 with the level, 0 or 1, written to *level; or 0
 * without writing it for a pin BR-PX24 does not have, a null `level` or an
 * internal failure.
 * Bad input: a null `level` is checked first and nothing is scanned; any
 * pin number is safe.
 */
int VTXScanGetPin(unsigned int pin, signed char *level);

/*
 * Sets the settle time in microseconds that each pin call waits between
 * the Update that drives the pins and the next capture (default 0).
 * Returns BENCHRIG_OK, or BENCHRIG_E_BAD_ARGUMENT for a negative value,
 * which leaves it unchanged.
 * Bad input: any int is safe; INT_MIN is refused like -1.
 */
int VTXScanSetWaitTime(int wait_us);

#ifdef __cplusplus
}
#endif

#endif
