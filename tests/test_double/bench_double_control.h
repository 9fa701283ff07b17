/*
 * Control side of the test double of the instrument library.
 *
 * The double implements the sixteen functions of
 * Benchrig_JTAGUSB_GPIB32_PPort.h. Each call is recorded as one line of a log
 * and answers what a test has asked for. These functions set the answers and
 * read the log back; they know nothing of Perl.
 *
 * Log line: the function's name, then key=value for every argument in order.
 *   integer    address=-1            as the callee received it (%d or %u)
 *   pointer    reply_ptr=0x7ffd...   output buffers, by address only
 *   string     command_ptr=0x55...  command="AB\x00"
 *              the pointer value, then the bytes up to the first NUL in
 *              quotes; every byte outside 0x21..0x7e, and the characters
 *              \ and ", is written as \xHH, so a line never holds a blank
 *              or a control byte. A null string is command=null.
 *   result     the value the call returned, as result=N, last.
 * Lines end with "\n".
 */
#ifndef BENCH_DOUBLE_CONTROL_H
#define BENCH_DOUBLE_CONTROL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Forgets the log and every answer: results 0, an empty reply and scan-out
 * (a single NUL written), level byte 0. */
void bench_double_reset(void);

/* Sets the int result of one of the sixteen functions, by name. Returns 1,
 * or 0 for a name that is not one of them. */
int bench_double_set_result(const char *function, int value);

/* The int result that the function will return (0 for an unknown name). */
int bench_double_result(const char *function);

/* The bytes that gpib_read and gpib_query write into their reply buffer,
 * given as hex digits ("41004200"): exactly these bytes are written, no
 * terminating NUL is added. At most 1024 bytes. Returns the number of bytes,
 * or -1 for bad hex or too many bytes (the reply is then left unchanged). */
int bench_double_set_reply_hex(const char *hex);

/* The bytes that jtag_scan_ir and jtag_scan_dr write into their scan-out
 * buffer (at most 1008) and that parallel_port_scan writes over its dataout
 * string (never past that string's strlen on entry); as set_reply_hex. */
int bench_double_set_scan_out_hex(const char *hex);

/* The byte that VTXScanGetPin writes through its level pointer. It is written
 * whatever the call returns, so that a caller reading it after a failed call
 * is caught. */
void bench_double_set_level(int level);

/* The log, NUL-terminated; valid until the next call into the double. */
const char *bench_double_log(void);

/* Number of calls recorded since the last reset. */
int bench_double_call_count(void);

#ifdef __cplusplus
}
#endif

#endif
