#include "sim/simulated_jtag_chain.hpp"

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"

namespace benchrig::sim {

int SimulatedJtagChain::reset() { return BENCHRIG_E_NOT_IMPLEMENTED; }

int SimulatedJtagChain::set_clock(int) { return BENCHRIG_E_NOT_IMPLEMENTED; }

ScanOut SimulatedJtagChain::scan(ScanPath path, int, std::string_view) {
    const char* what = path == ScanPath::instruction ? "instruction" : "data";
    return {BENCHRIG_E_NOT_IMPLEMENTED,
            std::string("ERROR: JTAG ") + what + " scan not implemented on the simulated bench"};
}

}  // namespace benchrig::sim
