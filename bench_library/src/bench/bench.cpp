#include "bench/bench.hpp"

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

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "bench/backends.hpp"
#include "bench/settings.hpp"
#include "bench/unavailable_family.hpp"
#include "bench_file/bench_file.hpp"
#include "bench_file/default_bench.hpp"
#include "model/bench_rules.hpp"
#include "model/family_wires.hpp"
#include "os/lasting.hpp"

namespace benchrig {

namespace {

void print_line(const std::string& text) {
    const std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string no_family(Family family) {
    return "the bench has no " + std::string(family_info(family).what);
}

// Fills the slot of `family` with a back end that answers `code`, for `reason`.
void make_unavailable(Bench& bench, Family family, int code, const std::string& reason) {
    switch (family) {
        case Family::gpib:
            bench.gpib.backend = unavailable_gpib_bus(code, reason);
            break;
        case Family::jtag:
            bench.jtag.backend = unavailable_jtag_chain(code, reason);
            break;
        case Family::parallel_ports:
            bench.ports.backend = unavailable_parallel_port(code, reason);
            break;
    }
}

}  // namespace

ModelFaults check_bench(const BenchModel& model) {
    ModelFaults faults;
    check_family_wires(model, faults);
    for (const FamilyInfo& family : families) {
        const BackendChoice& choice = model.backend(family.family);
        if (!choice.present) continue;
        const Backend* backend = find_backend(family.family, choice.name);
        if (backend == nullptr) {
            faults.add(choice.name_path.empty() ? member(member("backends", family.key), "name")
                                                : choice.name_path,
                       "no " + std::string(family.key) + " back end called " + choice.name +
                           " (there are: " + backend_names(family.family) + ")");
            continue;
        }
        check_family(model, family.family, faults);
        backend->check(model, choice.settings, faults);
    }
    return faults;
}

Bench build_bench(const BenchModel& model) {
    const ModelFaults faults = check_bench(model);
    if (!faults.empty()) {
        const ModelFault& first = faults.list().front();
        throw std::invalid_argument(first.path.empty() ? first.message
                                                       : first.path + ": " + first.message);
    }
    Bench bench;
    BenchAssembly assembly{bench};
    for (const FamilyInfo& family : families) {
        const BackendChoice& choice = model.backend(family.family);
        if (choice.present) {
            find_backend(family.family, choice.name)->build(model, choice.settings, assembly);
            continue;
        }
        make_unavailable(bench, family.family, BENCHRIG_E_NO_FAMILY, no_family(family.family));
    }
    bench.model = std::make_shared<const BenchModel>(model);
    bench.gpib.backend_name = model.has(Family::gpib) ? model.backend(Family::gpib).name : "";
    bench.jtag.backend_name = model.has(Family::jtag) ? model.backend(Family::jtag).name : "";
    bench.ports.backend_name =
        model.has(Family::parallel_ports) ? model.backend(Family::parallel_ports).name : "";
    return bench;
}

Bench refusing_bench() {
    Bench bench;
    bench.refuses = true;
    for (const FamilyInfo& family : families)
        make_unavailable(bench, family.family, BENCHRIG_E_BAD_BENCH,
                         "the bench file could not be loaded");
    return bench;
}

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

void Bench::after_fork(ForkSafeMutex& mutex, ForkSafeMutex::ForkNews news) {
    // The families under one lock share what the lock guards (the simulated
    // board and ports share their wires), so they go on or are built again
    // together.
    bool keep = true;
    const auto ask = [&](auto& slot) {
        if (slot.mutex.get() == &mutex)
            keep = slot.backend->keep_after_fork(news.interrupted) && keep;
    };
    ask(gpib);
    ask(jtag);
    ask(ports);
    // A bench that runs nothing has no state to lose.
    if (keep || !model) return;
    std::optional<Bench> fresh;
    try {
        fresh.emplace(build_bench(*model));
    } catch (...) {
        mutex.restore_fork_news(news);
        throw;
    }
    const auto replace = [&](auto& slot, auto& built) {
        if (slot.mutex.get() != &mutex) return;
        // Left alone for good: its destructor would end what the parent
        // still uses, and its state may be half changed.
        static_cast<void>(slot.backend.release());
        slot.backend = std::move(built.backend);
    };
    replace(gpib, fresh->gpib);
    replace(jtag, fresh->jtag);
    replace(ports, fresh->ports);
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

constinit Lasting<LibrarySettings> settings_storage;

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

LibrarySettings& library_settings() { return settings_storage.get(); }

}  // namespace benchrig
