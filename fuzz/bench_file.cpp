// Bench description files: any text read as a bench file. The reader must
// never throw or abort, must give either a model or diagnostics, and a model
// it gives must build a simulated bench that resets, scans and answers.
#include "bench_file/bench_file.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "bench/bench.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const benchrig::ParsedBench parsed = benchrig::parse_bench(text, "fuzz.yaml");
    FUZZ_CHECK(parsed.model.has_value() == parsed.diagnostics.empty(),
               "a bench file gives a model exactly when it has no diagnostics");
    for (const benchrig::BenchDiagnostic& diagnostic : parsed.diagnostics) {
        FUZZ_CHECK(diagnostic.file == "fuzz.yaml", "a diagnostic names the file");
        FUZZ_CHECK(!diagnostic.message.empty(), "a diagnostic says what is wrong");
        FUZZ_CHECK(diagnostic.text().find('\n') == std::string::npos, "a diagnostic is one line");
    }
    if (!parsed.model) return 0;
    // What the reader accepted, the simulators accept too: building the bench
    // from it must not throw, and each family must run. The families run on
    // the simulation whatever back end the text names, as benchrig-serve
    // runs them: a real back end would start whatever program it names.
    benchrig::BenchModel model = *parsed.model;
    for (benchrig::BackendChoice& choice : model.backends) {
        choice.name = "simulation";
        choice.settings = {};
    }
    benchrig::Bench bench = benchrig::build_bench(model);
    bench.jtag.backend->reset();
    for (const auto& placement : model.instruments) {
        bench.gpib.backend->write(placement.address, "*IDN?\n");
        bench.gpib.backend->read(placement.address, BENCHRIG_GPIB_REPLY_CAPACITY - 1, 0);
    }
    for (const auto& port : model.parallel_port.ports)
        bench.ports.backend->read(port.base_address + 1);
    return 0;
}
