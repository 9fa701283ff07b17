// Boundary-scan pin wrapper functions.
#include <Benchrig_JTAGUSB_GPIB32_PPort.h>

#include "instrument/wrappers.h"

// The level reaches the library as a signed 8-bit value widened with its sign.
std::int32_t perl_VTXScanSetPin(std::uint32_t Pin, std::int8_t Value) {
    return VTXScanSetPin(Pin, static_cast<int>(Value));
}

// A zero result is a failed read: the level byte is not read then, and the
// script gets -1. A level byte the library did write reads as signed.
std::int32_t perl_VTXScanGetPin(std::uint32_t Pin) {
    signed char level = 0;
    if (VTXScanGetPin(Pin, &level) == 0) return -1;
    return static_cast<std::int32_t>(level);
}

void perl_VTXScanSetWaitTime(std::int32_t wait_time) { VTXScanSetWaitTime(wait_time); }
