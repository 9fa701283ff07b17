#include "bench/bench.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "bench/backends.hpp"
#include "bench/lasting.hpp"
#include "bench/settings.hpp"
#include "bench/unavailable_family.hpp"
#include "bench_file/bench_file.hpp"
#include "bench_file/default_bench.hpp"

namespace benchrig {

namespace {

void print_line(const std::string& text) {
    const std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string no_family(Family family) {
    return "the bench has no " + std::string(family_info(family).what);
}

// Fills the slot of each family with `code` and `reason`.
void every_family_unavailable(Bench& bench, int code, const std::string& reason) {
    bench.gpib.backend = unavailable_gpib_bus(code, reason);
    bench.jtag.backend = unavailable_jtag_chain(code, reason);
    bench.ports.backend = unavailable_parallel_port(code, reason);
}

}  // namespace

ModelFaults check_bench(const BenchModel& model) {
    ModelFaults faults;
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
        const std::string reason = no_family(family.family);
        switch (family.family) {
            case Family::gpib:
                bench.gpib.backend = unavailable_gpib_bus(BENCHRIG_E_NO_FAMILY, reason);
                break;
            case Family::jtag:
                bench.jtag.backend = unavailable_jtag_chain(BENCHRIG_E_NO_FAMILY, reason);
                break;
            case Family::parallel_ports:
                bench.ports.backend = unavailable_parallel_port(BENCHRIG_E_NO_FAMILY, reason);
                break;
        }
    }
    bench.gpib.backend_name = model.has(Family::gpib) ? model.backend(Family::gpib).name : "";
    bench.jtag.backend_name = model.has(Family::jtag) ? model.backend(Family::jtag).name : "";
    bench.ports.backend_name =
        model.has(Family::parallel_ports) ? model.backend(Family::parallel_ports).name : "";
    return bench;
}

Bench refusing_bench() {
    Bench bench;
    bench.refuses = true;
    every_family_unavailable(bench, BENCHRIG_E_BAD_BENCH, "the bench file could not be loaded");
    return bench;
}

Bench bench_for(const char* bench_file) {
    if (bench_file == nullptr || *bench_file == '\0') return build_bench(default_bench());
    const std::string path(bench_file);
    ParsedBench parsed = load_bench_file(path);
    if (parsed.model) {
        try {
            return build_bench(*parsed.model);
        } catch (const std::exception& e) {
            parsed.diagnostics.push_back({.file = path, .line = 0, .key = "", .message = e.what()});
        }
    }
    for (const BenchDiagnostic& diagnostic : parsed.diagnostics) print_line(diagnostic.text());
    print_line("BENCHRIG_BENCH=" + path +
               ": bench not loaded; every call fails with BENCHRIG_E_BAD_BENCH (-10)");
    return refusing_bench();
}

Bench& process_bench() {
    // Built on first use, from the environment as it is then; a static's
    // initialisation runs once however many threads arrive, and if it
    // throws the next call tries again. It is never destroyed: a call still
    // running while the process exits finds it whole.
    static Lasting<Bench> bench(bench_for(std::getenv("BENCHRIG_BENCH")));
    return bench.get();
}

LibrarySettings& library_settings() {
    static Lasting<LibrarySettings> settings;
    return settings.get();
}

}  // namespace benchrig
