// The simulated parallel port. Not built yet: every operation reports
// BENCHRIG_E_NOT_IMPLEMENTED and a scan leaves its scan-out untouched.
#ifndef BENCHRIG_SIM_SIMULATED_PARALLEL_PORT_HPP
#define BENCHRIG_SIM_SIMULATED_PARALLEL_PORT_HPP

#include "parallel_port.hpp"

namespace benchrig::sim {

class SimulatedParallelPort final : public ParallelPort {
  public:
    int read(unsigned int address) override;
    int write(unsigned int address, std::uint8_t value) override;
    int scan(ScanWiring wiring, std::string_view datain, std::span<char> dataout) override;
};

}  // namespace benchrig::sim

#endif
