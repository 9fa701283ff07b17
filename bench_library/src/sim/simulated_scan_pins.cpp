/*
 * Both calls answer at once with a fixed result, whatever pin, level or wait they get.
 */
#include "sim/simulated_scan_pins.hpp"

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"

namespace benchrig::sim {

int SimulatedScanPins::set_pin(unsigned int, int, int) { return BENCHRIG_E_NOT_IMPLEMENTED; }

std::optional<signed char> SimulatedScanPins::get_pin(unsigned int, int) { return std::nullopt; }

}  // namespace benchrig::sim
