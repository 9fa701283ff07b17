// A GPIB bus of simulated instruments built from a bench model. The bus
// also computes what flows through the bench's connections.
#ifndef BENCHRIG_BACKENDS_SIMULATION_SIMULATED_GPIB_BUS_HPP
#define BENCHRIG_BACKENDS_SIMULATION_SIMULATED_GPIB_BUS_HPP

#include <cstddef>
#include <optional>
#include <vector>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "backends/simulation/bus_clock.hpp"
#include "backends/simulation/noise_stream.hpp"
#include "backends/simulation/simulated_instrument.hpp"
#include "bench/gpib_bus.hpp"
#include "model/bench_model.hpp"
#include "model/model_faults.hpp"

namespace benchrig::sim {

// The most commands and dialogues the instruments of a simulated bus have
// together.
inline constexpr std::size_t max_bus_headers = 1000;

class SimulatedGpibBus final : public GpibBus, public ServedGpibBus {
  public:
    // Adds every fault of the bench's instruments and connections: those of
    // their placements (model/gpib_rules.hpp), and check_simulated's.
    static void check(const BenchModel& bench, ModelFaults& faults);
    // The simulation's own: an instrument model SimulatedInstrument
    // refuses, more than max_bus_headers commands and dialogues, a
    // connection naming an instrument, signal or input that is not there,
    // or two sources wired to one input.
    static void check_simulated(const BenchModel& bench, ModelFaults& faults);

    // Throws std::invalid_argument with the first fault check finds.
    // `clock`, which must outlive the bus, times the replies of instruments
    // with a response delay.
    explicit SimulatedGpibBus(const BenchModel& bench, const BusClock& clock = steady_bus_clock());

    GpibTransfer write(int address, std::string_view message) override;
    // A reply comes without its instrument's output terminator. One that is
    // not ready yet is handed over with the wait until it is, when that is
    // within `timeout_ms`; otherwise the read times out and the reply stays
    // queued.
    GpibTransfer read(int address, std::size_t max_bytes, int timeout_ms) override;
    // With the library's default timeout.
    GpibTransfer read(int address, std::size_t max_bytes) {
        return read(address, max_bytes, BENCHRIG_GPIB_DEFAULT_TIMEOUT_MS);
    }

    // The instrument at `address`, or null.
    const SimulatedInstrument* instrument_at(int address) const;

    GpibTransfer serial_poll(int address) override;
    GpibTransfer device_clear(int address) override;
    // The look at queued replies that serving the simulation takes
    // (bench/gpib_bus.hpp).
    ServedGpibBus* served() override { return this; }
    bool has_reply(int address) const override;

    // What a signal carries and what an input reads; a noisy one draws its
    // noise (a load current draws its voltage signal's too), so each read
    // moves that terminal's noise stream on.
    double signal_value(std::size_t instrument, std::size_t signal);
    double input_value(std::size_t instrument, std::size_t input);

  private:
    struct Wire {
        std::size_t from_instrument;
        std::size_t from_signal;
        std::size_t to_instrument;
        std::size_t to_input;
    };

    std::optional<std::size_t> at_address(int address) const;

    const BusClock* clock_;
    std::vector<SimulatedInstrument> instruments_;
    std::vector<int> addresses_;
    // When the replies an instrument has queued are ready, one time per
    // instrument since a write discards any reply queued before it.
    std::vector<BusClock::time_point> ready_at_;
    std::vector<Wire> wires_;
    // Per instrument, per signal and per input: its noise, if the model gives it.
    std::vector<std::vector<std::optional<NoiseStream>>> signal_noise_;
    std::vector<std::vector<std::optional<NoiseStream>>> input_noise_;
};

}  // namespace benchrig::sim

#endif
