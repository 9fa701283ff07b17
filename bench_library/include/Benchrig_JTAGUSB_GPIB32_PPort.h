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

/* GPIB */
int set_debug_gpib(int level);
int set_gpib_timeout(int timeout_ms);
int gpib_write(int address, const char *command, int length);
int gpib_read(int address, char *reply);
int gpib_query(int address, const char *command, int length, char *reply);

/* JTAG */
int jtag_set_debug(int level);
int jtag_reset(void);
int jtag_set_clock(int clock_hz);
int jtag_scan_ir(int chain_length, const char *datain, char *dataout);
int jtag_scan_dr(int chain_length, const char *datain, char *dataout);

/* Parallel port */
int read_parallel_port(unsigned int address);
int write_parallel_port(unsigned int address, unsigned int value);
int parallel_port_scan(int si_pin, int so_pin, int clk_pin, const char *datain, char *dataout);

/* Boundary-scan pins */
int VTXScanSetPin(unsigned int pin, int level);
int VTXScanGetPin(unsigned int pin, signed char *level);
int VTXScanSetWaitTime(int wait_us);

#ifdef __cplusplus
}
#endif

#endif
