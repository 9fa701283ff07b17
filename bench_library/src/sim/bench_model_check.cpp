#include "sim/bench_model_check.hpp"

#include <exception>
#include <string>

#include "sim/simulated_gpib_bus.hpp"
#include "sim/simulated_instrument.hpp"
#include "sim/simulated_jtag_chain.hpp"
#include "sim/simulated_jtag_device.hpp"
#include "sim/simulated_parallel_port.hpp"

namespace benchrig::sim {

namespace {

// Runs `build` and reports what it throws at `line` under `key`; gives
// whether it built.
template <typename Build>
bool builds(Diagnostics& diagnostics, int line, const std::string& key, Build&& build) {
    try {
        build();
        return true;
    } catch (const std::exception& e) {
        diagnostics.add(line, key, e.what());
    } catch (...) {
        diagnostics.add(line, key, "the simulator refused it");
    }
    return false;
}

std::string indexed(std::string_view list, std::size_t i) {
    return std::string(list) + "[" + std::to_string(i) + "]";
}

}  // namespace

void check_model(const BenchModel& bench, const ModelLines& lines, Diagnostics& diagnostics) {
    // Each part alone first, so a fault is reported where it was written;
    // then the whole family, for what only shows between the parts.
    bool parts = true;
    for (std::size_t i = 0; i < bench.instruments.size(); ++i) {
        parts &= builds(diagnostics, lines.instruments.at(i), indexed("instruments", i),
                        [&] { SimulatedInstrument{bench.instruments[i].model}; });
    }
    if (parts) {
        builds(diagnostics, lines.instruments_key, "instruments", [&] { SimulatedGpibBus{bench}; });
    }
    parts = true;
    for (std::size_t i = 0; i < bench.jtag.chain.size(); ++i) {
        parts &= builds(diagnostics, lines.devices.at(i), indexed("jtag.chain", i),
                        [&] { SimulatedJtagDevice{bench.jtag.chain[i]}; });
    }
    if (parts) builds(diagnostics, lines.jtag_key, "jtag", [&] { SimulatedJtagChain{bench.jtag}; });
    parts = true;
    for (std::size_t i = 0; i < bench.parallel_port.ports.size(); ++i) {
        parts &= builds(diagnostics, lines.ports.at(i), indexed("parallel_ports", i), [&] {
            SimulatedParallelPort{ParallelPortModel{.ports = {bench.parallel_port.ports[i]}}};
        });
    }
    if (parts) {
        builds(diagnostics, lines.ports_key, "parallel_ports",
               [&] { SimulatedParallelPort{bench.parallel_port}; });
    }
}

}  // namespace benchrig::sim
