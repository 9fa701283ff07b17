// The simulated boundary-scan pins. Not built yet: setting a pin reports
// BENCHRIG_E_NOT_IMPLEMENTED and no pin can be read.
#ifndef BENCHRIG_SIM_SIMULATED_SCAN_PINS_HPP
#define BENCHRIG_SIM_SIMULATED_SCAN_PINS_HPP

#include "scan_pins.hpp"

namespace benchrig::sim {

class SimulatedScanPins final : public ScanPins {
  public:
    int set_pin(unsigned int pin, int level, int wait_us) override;
    std::optional<signed char> get_pin(unsigned int pin, int wait_us) override;
};

}  // namespace benchrig::sim

#endif
