#include "backends/simulation/simulation_backend.hpp"

#include <memory>
#include <string>

#include "backends/simulation/port_line_nets.hpp"
#include "backends/simulation/scan_board.hpp"
#include "backends/simulation/simulated_gpib_bus.hpp"
#include "backends/simulation/simulated_jtag_chain.hpp"
#include "backends/simulation/simulated_parallel_port.hpp"
#include "os/fork_safe_mutex.hpp"

namespace benchrig::sim {

// What the simulated families of one bench share: one lock, since the board
// and the ports drive each other's lines, and those lines.
struct SharedParts {
    std::shared_ptr<ForkSafeMutex> mutex = std::make_shared<ForkSafeMutex>();
    std::shared_ptr<PortLineNets> nets;
};

namespace {

SharedParts& shared(const BenchModel& model, BenchAssembly& assembly) {
    return *assembly.shared<SharedParts>([&] {
        auto parts = std::make_shared<SharedParts>();
        // The board and the ports are wired to each other only when both
        // are simulated; check_family_wires refuses wires to anything else.
        parts->nets = model.simulated(Family::jtag) && model.simulated(Family::parallel_ports)
                          ? std::make_shared<PortLineNets>(model)
                          : std::make_shared<PortLineNets>();
        return parts;
    });
}

}  // namespace

// The model's rules of every family (model/bench_rules.hpp) hold for the
// simulation as for any back end; what is its own is the instruments'
// models and the connections between them, and a chain it can simulate.
void check_gpib(const BenchModel& model, const BackendSettings&, ModelFaults& faults) {
    SimulatedGpibBus::check_simulated(model, faults);
}

void check_jtag(const BenchModel& model, const BackendSettings&, ModelFaults& faults) {
    if (model.jtag.detect)
        faults.add("jtag.chain",
                   "the simulation runs the chain a bench file describes: a chain left to "
                   "detection is a real one, on the openocd or the parport_cable back end");
}

void check_parallel_ports(const BenchModel&, const BackendSettings&, ModelFaults&) {}

void build_gpib(const BenchModel& model, const BackendSettings&, BenchAssembly& assembly) {
    // The bus shares nothing with the other families; waits of its slow
    // instruments happen with its lock released.
    assembly.bench.gpib.backend = std::make_unique<SimulatedGpibBus>(model);
}

void build_jtag(const BenchModel& model, const BackendSettings&, BenchAssembly& assembly) {
    SharedParts& parts = shared(model, assembly);
    auto chain = std::make_unique<SimulatedJtagChain>(model.jtag, parts.nets);
    // A JTAG cable on a simulated port reaches this chain's TAPs.
    chain->offer_tap();
    assembly.bench.jtag.backend = std::move(chain);
    assembly.bench.jtag.mutex = parts.mutex;
}

void build_parallel_ports(const BenchModel& model, const BackendSettings&,
                          BenchAssembly& assembly) {
    SharedParts& parts = shared(model, assembly);
    assembly.bench.ports.backend =
        std::make_unique<SimulatedParallelPort>(model.parallel_port, parts.nets);
    assembly.bench.ports.mutex = parts.mutex;
}

}  // namespace benchrig::sim
