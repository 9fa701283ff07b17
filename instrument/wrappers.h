// The wrapper functions: one call into the instrument library each.
//
// They are exported under these plain names and may be called from native
// code without Perl, except that the ones returning a scalar create it in the
// Perl interpreter of the calling thread; the caller owns that scalar.
#ifndef INSTRUMENT_WRAPPERS_H
#define INSTRUMENT_WRAPPERS_H

#include <cstdint>

#include "frame/perl_api.h"

FRAME_EXPORT void perl_set_debug_gpib(std::int32_t val);
FRAME_EXPORT void perl_set_gpib_timeout(std::int32_t val);
FRAME_EXPORT void perl_gpib_write(std::int32_t address, const char* command);
FRAME_EXPORT SV* perl_gpib_read(std::int32_t address);
FRAME_EXPORT SV* perl_gpib_query(std::int32_t address, const char* command);

FRAME_EXPORT void perl_jtag_set_debug(std::int32_t val);
FRAME_EXPORT std::int32_t perl_jtag_reset();
FRAME_EXPORT std::int32_t perl_jtag_set_clock(std::int32_t clock_freq);
FRAME_EXPORT SV* perl_jtag_scan_ir(std::int32_t chain_length, const char* datain);
FRAME_EXPORT SV* perl_jtag_scan_dr(std::int32_t chain_length, const char* datain);

FRAME_EXPORT std::int32_t perl_read_parallel_port(std::uint32_t address);
FRAME_EXPORT void perl_write_parallel_port(std::uint32_t address, std::uint8_t value);
// Writes the scan-out into `dataout` in place, within its present length.
FRAME_EXPORT std::int32_t perl_parallel_port_scan(std::int32_t si_pin, std::int32_t so_pin,
                                                  std::int32_t clk_pin, const char* datain,
                                                  char* dataout);

FRAME_EXPORT std::int32_t perl_VTXScanSetPin(std::uint32_t Pin, std::int8_t Value);
// The pin's level, or -1 when the library reports that it cannot be read.
FRAME_EXPORT std::int32_t perl_VTXScanGetPin(std::uint32_t Pin);
FRAME_EXPORT void perl_VTXScanSetWaitTime(std::int32_t wait_time);

#endif
