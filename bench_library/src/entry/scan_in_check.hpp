// The checks a JTAG scan request passes before the chain is touched, so a
// refused scan shifts nothing.
#ifndef BENCHRIG_ENTRY_SCAN_IN_CHECK_HPP
#define BENCHRIG_ENTRY_SCAN_IN_CHECK_HPP

#include <optional>
#include <string>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"

namespace benchrig {

struct ScanRefusal {
    int code = 0;       // a BENCHRIG_E_* code
    std::string why{};  // for the "ERROR: " text and the debug line
};

// Nothing when `datain` is exactly `chain_length` characters '0' or '1' and
// the length is 1 to BENCHRIG_JTAG_MAX_CHAIN_LENGTH. The text is read no
// further than one character past the chain length.
std::optional<ScanRefusal> check_scan_in(int chain_length, const char* datain);

}  // namespace benchrig

#endif
