// JTAG wrapper functions.
#include <Benchrig_JTAGUSB_GPIB32_PPort.h>

#include "instrument/output_buffer.h"
#include "instrument/wrappers.h"

// The capacity in output_buffer.h is a plain number that does not come from the library's header,
// so a size changed on one side alone stops the build here.
static_assert(instrument::jtag_scan_capacity == BENCHRIG_JTAG_SCAN_CAPACITY,
              "the scan-out buffer is the size the library writes into");

void perl_jtag_set_debug(std::int32_t val) { jtag_set_debug(val); }

std::int32_t perl_jtag_reset() { return jtag_reset(); }

std::int32_t perl_jtag_set_clock(std::int32_t clock_freq) { return jtag_set_clock(clock_freq); }

// The order matters: to_scalar ends the text and copies it into a new scalar, so it has to follow
// the library call, and the stack buffer can go afterwards.
SV* perl_jtag_scan_ir(std::int32_t chain_length, const char* datain) {
    instrument::OutputBuffer<instrument::jtag_scan_capacity> scan_out;
    jtag_scan_ir(chain_length, datain, scan_out.data());
    return scan_out.to_scalar();
}

SV* perl_jtag_scan_dr(std::int32_t chain_length, const char* datain) {
    instrument::OutputBuffer<instrument::jtag_scan_capacity> scan_out;
    jtag_scan_dr(chain_length, datain, scan_out.data());
    return scan_out.to_scalar();
}
