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
 * supply's output. The JTAG, parallel-port and scan-pin families are not
 * built yet and answer BENCHRIG_E_NOT_IMPLEMENTED as described below.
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
#define BENCHRIG_E_BAD_LENGTH (-2)      /* a length or chain length is negative */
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
