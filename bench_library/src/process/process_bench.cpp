#include "process/process_bench.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "assembly/build_bench.hpp"
#include "bench_file/bench_file.hpp"
#include "bench_file/default_bench.hpp"
#include "os/lasting.hpp"

namespace benchrig {

namespace {

void print_line(const std::string& text) {
    const std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

Bench bench_for(const char* bench_file) {
    if (bench_file == nullptr || *bench_file == '\0') return build_bench(default_bench());
    const std::string path(bench_file);
    ParsedBench parsed = load_bench_file(path);
    if (parsed.model) {
        try {
            return build_bench(*parsed.model);
        } catch (const std::bad_alloc&) {
            parsed.diagnostics.push_back({.file = path,
                                          .line = 0,
                                          .key = "",
                                          .message = "out of memory building the bench"});
        } catch (const std::exception& e) {
            parsed.diagnostics.push_back({.file = path, .line = 0, .key = "", .message = e.what()});
        }
    }
    for (const BenchDiagnostic& diagnostic : parsed.diagnostics) print_line(diagnostic.text());
    print_line("BENCHRIG_BENCH=" + path +
               ": bench not loaded; every call fails with BENCHRIG_E_BAD_BENCH (-10)");
    return refusing_bench();
}

namespace {

// The process's bench, built on first use, from the environment as it is
// then, and never destroyed: a call still running while the process exits
// finds it whole. A fork waits for a first build under way, so that a child
// never finds one half done (the YAML reader's own one-time initialisers
// among it); the build reads at most a bench file's bounds.
constinit Lasting<std::optional<Bench>> bench_storage;
constinit std::atomic<Bench*> built_bench{nullptr};
constinit ForkSafeMutex bench_building(AtFork::wait);

Bench& build_process_bench() {
    const std::lock_guard building(bench_building);
    if (Bench* bench = built_bench.load(std::memory_order_relaxed)) return *bench;
    // If building throws, the next call tries again.
    Bench& bench = bench_storage.get().emplace(bench_for(std::getenv("BENCHRIG_BENCH")));
    built_bench.store(&bench, std::memory_order_release);
    return bench;
}

}  // namespace

Bench& process_bench() {
    if (Bench* bench = built_bench.load(std::memory_order_acquire)) [[likely]]
        return *bench;
    return build_process_bench();
}

}  // namespace benchrig
