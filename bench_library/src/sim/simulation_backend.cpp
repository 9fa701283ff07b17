#include "sim/simulation_backend.hpp"

#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include "sim/port_line_nets.hpp"
#include "sim/simulated_gpib_bus.hpp"
#include "sim/simulated_instrument.hpp"
#include "sim/simulated_jtag_chain.hpp"
#include "sim/simulated_jtag_device.hpp"
#include "sim/simulated_parallel_port.hpp"

namespace benchrig::sim {

// What the simulated families of one bench share: one lock, since the board
// and the ports drive each other's lines, and those lines.
struct SharedParts {
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<PortLineNets> nets;
};

namespace {

// Runs `build` and reports what it throws under `path`; gives whether it
// built.
template <typename Build>
bool builds(ModelFaults& faults, const std::string& path, Build&& build) {
    try {
        build();
        return true;
    } catch (const std::exception& e) {
        faults.add(path, e.what());
    } catch (...) {
        faults.add(path, "the simulator refused it");
    }
    return false;
}

bool simulated(const BenchModel& model, Family family) {
    return model.has(family) && model.backend(family).name == simulation_name;
}

SharedParts& shared(const BenchModel& model, BenchAssembly& assembly) {
    if (!assembly.simulation) {
        assembly.simulation = std::make_shared<SharedParts>();
        // The board and the ports are wired to each other only when both
        // are simulated; check_jtag refuses wires to anything else.
        assembly.simulation->nets =
            simulated(model, Family::jtag) && simulated(model, Family::parallel_ports)
                ? std::make_shared<PortLineNets>(model)
                : std::make_shared<PortLineNets>();
    }
    return *assembly.simulation;
}

}  // namespace

void check_gpib(const BenchModel& model, const BackendSettings&, ModelFaults& faults) {
    // Each part alone first, so a fault is reported where it was written;
    // then the whole family, for what only shows between the parts.
    bool parts = true;
    for (std::size_t i = 0; i < model.instruments.size(); ++i) {
        parts &= builds(faults, indexed("instruments", i),
                        [&] { SimulatedInstrument{model.instruments[i].model}; });
    }
    if (parts) builds(faults, "instruments", [&] { SimulatedGpibBus{model}; });
}

void check_jtag(const BenchModel& model, const BackendSettings&, ModelFaults& faults) {
    bool parts = true;
    for (std::size_t i = 0; i < model.jtag.chain.size(); ++i) {
        parts &= builds(faults, indexed("jtag.chain", i),
                        [&] { SimulatedJtagDevice{model.jtag.chain[i]}; });
    }
    if (parts) parts = builds(faults, "jtag", [&] { SimulatedJtagChain{model.jtag}; });
    if (model.port_line_wires.empty()) return;
    if (!simulated(model, Family::parallel_ports)) {
        faults.add("jtag.board.port_wires",
                   "the board's pins are wired to parallel-port lines only when the "
                   "parallel ports are simulated too");
    } else if (parts) {
        builds(faults, "jtag.board.port_wires", [&] { PortLineNets{model}; });
    }
}

void check_port_connectors(const BenchModel& model, ModelFaults& faults) {
    bool parts = true;
    for (std::size_t i = 0; i < model.parallel_port.ports.size(); ++i) {
        parts &= builds(faults, indexed("parallel_ports", i), [&] {
            SimulatedParallelPort{ParallelPortModel{.ports = {model.parallel_port.ports[i]}}};
        });
    }
    if (parts) {
        builds(faults, "parallel_ports", [&] { SimulatedParallelPort{model.parallel_port}; });
    }
}

void check_parallel_ports(const BenchModel& model, const BackendSettings&, ModelFaults& faults) {
    check_port_connectors(model, faults);
    // A cable's far end is the chain's TAP: the one simulated chain.
    bool cabled = false;
    for (std::size_t i = 0; i < model.parallel_port.ports.size(); ++i) {
        if (!model.parallel_port.ports[i].jtag_cable) continue;
        const std::string path = member(indexed("parallel_ports", i), "jtag_cable");
        if (!simulated(model, Family::jtag)) {
            faults.add(path, "a JTAG cable on a simulated port reaches the chain only when the "
                             "JTAG chain is simulated too");
        } else if (cabled) {
            faults.add(path, "the chain has one TAP, and a cable on another port reaches it");
        }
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
