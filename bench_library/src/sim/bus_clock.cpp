#include "sim/bus_clock.hpp"

namespace benchrig::sim {

namespace {

class SteadyBusClock final : public BusClock {
  public:
    time_point now() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace

const BusClock& steady_bus_clock() {
    static const SteadyBusClock clock;
    return clock;
}

}  // namespace benchrig::sim
