// The sixteen library functions as the bench answers them, with the C
// functions' signatures. The C layer calls these unless a replay answers
// in the bench's place.
#ifndef BENCHRIG_BENCH_CALLS_HPP
#define BENCHRIG_BENCH_CALLS_HPP

namespace bench_calls {

int set_debug_gpib(int level);
int set_gpib_timeout(int timeout_ms);
int gpib_write(int address, const char* command, int length);
int gpib_read(int address, char* reply);
int gpib_query(int address, const char* command, int length, char* reply);
int jtag_set_debug(int level);
int jtag_reset(void);
int jtag_set_clock(int clock_hz);
int jtag_scan_ir(int chain_length, const char* datain, char* dataout);
int jtag_scan_dr(int chain_length, const char* datain, char* dataout);
int read_parallel_port(unsigned int address);
int write_parallel_port(unsigned int address, unsigned int value);
int parallel_port_scan(int si_pin, int so_pin, int clk_pin, const char* datain, char* dataout);
int VTXScanSetPin(unsigned int pin, int level);
int VTXScanGetPin(unsigned int pin, signed char* level);
int VTXScanSetWaitTime(int wait_us);

}  // namespace bench_calls

#endif
