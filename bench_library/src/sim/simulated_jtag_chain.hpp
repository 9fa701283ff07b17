// The simulated JTAG chain. Not built yet: every operation reports
// BENCHRIG_E_NOT_IMPLEMENTED, scans with an "ERROR: ..." text.
#ifndef BENCHRIG_SIM_SIMULATED_JTAG_CHAIN_HPP
#define BENCHRIG_SIM_SIMULATED_JTAG_CHAIN_HPP

#include "jtag_chain.hpp"

namespace benchrig::sim {

class SimulatedJtagChain final : public JtagChain {
  public:
    int reset() override;
    int set_clock(int clock_hz) override;
    ScanOut scan(ScanPath path, int chain_length, std::string_view datain) override;
};

}  // namespace benchrig::sim

#endif
