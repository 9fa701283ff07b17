#include "sim/simulation_backend.hpp"

#include <memory>
#include <string>

#include "os/fork_safe_mutex.hpp"
#include "sim/port_line_nets.hpp"
#include "sim/scan_board.hpp"
#include "sim/simulated_gpib_bus.hpp"
#include "sim/simulated_jtag_chain.hpp"
#include "sim/simulated_parallel_port.hpp"

namespace benchrig::sim {

// What the simulated families of one bench share: one lock, since the board
// and the ports drive each other's lines, and those lines.
struct SharedParts {
    std::shared_ptr<ForkSafeMutex> mutex = std::make_shared<ForkSafeMutex>();
    std::shared_ptr<PortLineNets> nets;
};

namespace {

SharedParts& shared(const BenchModel& model, BenchAssembly& assembly) {
    if (!assembly.simulation) {
        assembly.simulation = std::make_shared<SharedParts>();
        // The board and the ports are wired to each other only when both
        // are simulated; check_family_wires refuses wires to anything else.
        assembly.simulation->nets =
            model.simulated(Family::jtag) && model.simulated(Family::parallel_ports)
                ? std::make_shared<PortLineNets>(model)
                : std::make_shared<PortLineNets>();
    }
    return *assembly.simulation;
}

}  // namespace

void check_gpib(const BenchModel& model, const BackendSettings&, ModelFaults& faults) {
    SimulatedGpibBus::check(model, faults);
}

void check_jtag(const BenchModel& model, const BackendSettings&, ModelFaults& faults) {
    ScanBoard::check(model.jtag, faults);
    // Wires to ports that are not simulated are the model's fault
    // (check_family_wires); these are checked as the nets they make.
    if (!model.port_line_wires.empty() && model.simulated(Family::parallel_ports))
        PortLineNets::check(model, faults);
}

void check_port_connectors(const BenchModel& model, ModelFaults& faults) {
    SimulatedParallelPort::check(model.parallel_port, faults);
}

void check_parallel_ports(const BenchModel& model, const BackendSettings&, ModelFaults& faults) {
    check_port_connectors(model, faults);
    // A cable's far end is the chain's TAP: the one simulated chain (a
    // cable to a chain that is not simulated is check_family_wires' fault).
    if (!model.simulated(Family::jtag)) return;
    bool cabled = false;
    for (std::size_t i = 0; i < model.parallel_port.ports.size(); ++i) {
        if (!model.parallel_port.ports[i].jtag_cable) continue;
        if (cabled)
            faults.add(member(indexed("parallel_ports", i), "jtag_cable"),
                       "the chain has one TAP, and a cable on another port reaches it");
        cabled = true;
    }
}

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
