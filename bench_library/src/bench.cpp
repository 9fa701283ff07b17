#include "bench.hpp"

#include <utility>

#include "lasting.hpp"
#include "sim/default_bench.hpp"
#include "sim/port_line_nets.hpp"
#include "sim/simulated_gpib_bus.hpp"
#include "sim/simulated_jtag_chain.hpp"
#include "sim/simulated_parallel_port.hpp"

namespace benchrig {

Bench simulated_bench(const sim::BenchModel& model) {
    Bench bench;
    bench.gpib = std::make_unique<sim::SimulatedGpibBus>(model);
    // The board and the ports share the wires between them.
    auto nets = std::make_shared<sim::PortLineNets>(model);
    bench.jtag = std::make_unique<sim::SimulatedJtagChain>(model.jtag, nets);
    bench.parallel_port =
        std::make_unique<sim::SimulatedParallelPort>(model.parallel_port, std::move(nets));
    return bench;
}

LockedBench lock_bench() {
    static std::mutex mutex;
    std::unique_lock lock(mutex);
    // Built under the lock on first use; if building throws, the next call
    // tries again. It is never destroyed: a call still running while the
    // process exits finds it whole.
    static Lasting<Bench> bench(simulated_bench(sim::default_bench()));
    return {std::move(lock), bench.get()};
}

}  // namespace benchrig
