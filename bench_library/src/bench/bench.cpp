#include "bench/bench.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <utility>

#include "bench/lasting.hpp"
#include "bench/refusing_bench.hpp"
#include "bench_file/bench_file.hpp"
#include "bench_file/default_bench.hpp"
#include "sim/port_line_nets.hpp"
#include "sim/simulated_gpib_bus.hpp"
#include "sim/simulated_jtag_chain.hpp"
#include "sim/simulated_parallel_port.hpp"

namespace benchrig {

namespace {

void print_line(const std::string& text) {
    const std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

Bench simulated_bench(const BenchModel& model) {
    Bench bench;
    bench.gpib = std::make_unique<sim::SimulatedGpibBus>(model);
    // The board and the ports share the wires between them.
    auto nets = std::make_shared<sim::PortLineNets>(model);
    bench.jtag = std::make_unique<sim::SimulatedJtagChain>(model.jtag, nets);
    bench.parallel_port =
        std::make_unique<sim::SimulatedParallelPort>(model.parallel_port, std::move(nets));
    return bench;
}

Bench bench_for(const char* bench_file) {
    if (bench_file == nullptr || *bench_file == '\0') return simulated_bench(default_bench());
    const std::string path(bench_file);
    ParsedBench parsed = load_bench_file(path);
    if (parsed.model) {
        try {
            return simulated_bench(*parsed.model);
        } catch (const std::exception& e) {
            parsed.diagnostics.push_back({.file = path, .line = 0, .key = "", .message = e.what()});
        }
    }
    for (const BenchDiagnostic& diagnostic : parsed.diagnostics) print_line(diagnostic.text());
    print_line("BENCHRIG_BENCH=" + path +
               ": bench not loaded; every call fails with BENCHRIG_E_BAD_BENCH (-10)");
    return refusing_bench();
}

LockedBench lock_bench() {
    static std::mutex mutex;
    std::unique_lock lock(mutex);
    // Built under the lock on first use, from the environment as it is then;
    // if building throws, the next call tries again. It is never destroyed:
    // a call still running while the process exits finds it whole.
    static Lasting<Bench> bench(bench_for(std::getenv("BENCHRIG_BENCH")));
    return {std::move(lock), bench.get()};
}

bool bench_refuses() {
    static const bool refuses = lock_bench().bench.refuses;
    return refuses;
}

}  // namespace benchrig
