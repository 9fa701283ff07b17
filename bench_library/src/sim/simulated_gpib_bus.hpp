// A GPIB bus of simulated instruments built from a bench model. The bus
// also computes what flows through the bench's connections.
#ifndef BENCHRIG_SIM_SIMULATED_GPIB_BUS_HPP
#define BENCHRIG_SIM_SIMULATED_GPIB_BUS_HPP

#include <cstddef>
#include <optional>
#include <vector>

#include "gpib_bus.hpp"
#include "sim/bench_model.hpp"
#include "sim/simulated_instrument.hpp"

namespace benchrig::sim {

class SimulatedGpibBus final : public GpibBus {
  public:
    // Throws std::invalid_argument for a bench that does not hold together:
    // an address outside 1 to 30 or used twice, a connection naming an
    // instrument, signal or input that is not there, or two sources wired
    // to one input.
    explicit SimulatedGpibBus(const BenchModel& bench);

    GpibTransfer write(int address, std::string_view message) override;
    GpibTransfer read(int address, std::size_t max_bytes) override;

    double signal_value(std::size_t instrument, std::size_t signal) const;
    double input_value(std::size_t instrument, std::size_t input) const;

  private:
    struct Wire {
        std::size_t from_instrument;
        std::size_t from_signal;
        std::size_t to_instrument;
        std::size_t to_input;
    };

    std::optional<std::size_t> at_address(int address) const;

    std::vector<SimulatedInstrument> instruments_;
    std::vector<int> addresses_;
    std::vector<Wire> wires_;
};

}  // namespace benchrig::sim

#endif
