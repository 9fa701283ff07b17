#include "sim/simulated_parallel_port.hpp"

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"

namespace benchrig::sim {

int SimulatedParallelPort::read(unsigned int) { return BENCHRIG_E_NOT_IMPLEMENTED; }

int SimulatedParallelPort::write(unsigned int, std::uint8_t) { return BENCHRIG_E_NOT_IMPLEMENTED; }

int SimulatedParallelPort::scan(ScanWiring, std::string_view, std::span<char>) {
    return BENCHRIG_E_NOT_IMPLEMENTED;
}

}  // namespace benchrig::sim
