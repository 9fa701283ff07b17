#include "backends/simulation/bus_clock.hpp"

#include "os/lasting.hpp"

namespace benchrig::sim {

namespace {

class SteadyBusClock final : public BusClock {
  public:
    time_point now() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace

const BusClock& steady_bus_clock() {
    static const Lasting<SteadyBusClock> clock;
    return clock.get();
}

}  // namespace benchrig::sim
