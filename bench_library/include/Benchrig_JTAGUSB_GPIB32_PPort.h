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
 * supply's output, and three parallel ports with a shift register and a
 * loopback plug on them. The JTAG and scan-pin families are not built yet
 * and answer BENCHRIG_E_NOT_IMPLEMENTED as described below.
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
#define BENCHRIG_E_BAD_LENGTH (-2)      /* a length is negative, or a string too short */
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
 * JTAG: not built yet on the simulated bench.
 *
 * jtag_set_debug stores the level and returns BENCHRIG_OK (a negative level
 * gives BENCHRIG_E_BAD_ARGUMENT). jtag_reset returns
 * BENCHRIG_E_NOT_IMPLEMENTED. jtag_set_clock returns BENCHRIG_E_BAD_ARGUMENT
 * for a clock of 0 Hz or less, else BENCHRIG_E_NOT_IMPLEMENTED.
 *
 * jtag_scan_ir and jtag_scan_dr write a NUL-terminated text into `dataout`
 * (capacity BENCHRIG_JTAG_SCAN_CAPACITY, never more) and return its result;
 * on failure the text starts with "ERROR: " and says why:
 *   BENCHRIG_E_NULL_POINTER     dataout is null (nothing is written), or
 *                               datain is null,
 *   BENCHRIG_E_BAD_LENGTH       chain_length is negative,
 *   BENCHRIG_E_NOT_IMPLEMENTED  otherwise, for now.
 */
int jtag_set_debug(int level);
int jtag_reset(void);
int jtag_set_clock(int clock_hz);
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
 */
int read_parallel_port(unsigned int address);

/*
 * Writes `value` (0 to 255) into the data or control register at `address`;
 * the port's devices see the pins change at once. Returns BENCHRIG_OK, or
 *   BENCHRIG_E_BAD_ARGUMENT  value above 255; nothing is written,
 *   BENCHRIG_E_BAD_ADDRESS   address is a status register, which is read
 *                            only, or no port has a register there; the
 *                            write is ignored.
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
 */
int parallel_port_scan(int si_pin, int so_pin, int clk_pin, const char *datain, char *dataout);

/*
 * Boundary-scan pins: not built yet on the simulated bench.
 *
 * VTXScanSetPin returns BENCHRIG_E_NOT_IMPLEMENTED.
 * VTXScanGetPin returns non-zero on success with the pin's level written to
 * *level, and 0 on failure without writing it: for now always 0 (also for
 * a null `level`).
 * VTXScanSetWaitTime stores the settle time in microseconds and returns
 * BENCHRIG_OK, or BENCHRIG_E_BAD_ARGUMENT for a negative value, which
 * leaves it unchanged.
 */
int VTXScanSetPin(unsigned int pin, int level);
int VTXScanGetPin(unsigned int pin, signed char *level);
int VTXScanSetWaitTime(int wait_us);

#ifdef __cplusplus
}
#endif

#endif
