// Where the simulated bus takes the time from. Replies of a slow instrument
// become ready some time after their query; the bus asks this clock what the
// time is, so tests can hand it a clock of their own instead of sleeping.
#ifndef BENCHRIG_BACKENDS_SIMULATION_BUS_CLOCK_HPP
#define BENCHRIG_BACKENDS_SIMULATION_BUS_CLOCK_HPP

#include <chrono>

namespace benchrig::sim {

class BusClock {
  public:
    using time_point = std::chrono::steady_clock::time_point;
    virtual time_point now() const = 0;

  protected:
    ~BusClock() = default;
};

// The process's monotonic clock; it holds no state.
const BusClock& steady_bus_clock();

}  // namespace benchrig::sim

#endif
