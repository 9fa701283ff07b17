#include "assembly/build_bench.hpp"

#include <memory>
#include <stdexcept>
#include <string>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "assembly/backend_table.hpp"
#include "assembly/chain_detection.hpp"
#include "assembly/unavailable_family.hpp"
#include "model/bench_rules.hpp"
#include "model/family_wires.hpp"

namespace benchrig {

namespace {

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
            if (family.family == Family::jtag && model.jtag.detect)
                bench.jtag.backend = detecting_chain(std::move(bench.jtag.backend), model);
            continue;
        }
        make_unavailable(bench, family.family, BENCHRIG_E_NO_FAMILY, no_family(family.family));
    }
    bench.model = std::make_shared<const BenchModel>(model);
    bench.rebuild = build_bench;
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

}  // namespace benchrig
