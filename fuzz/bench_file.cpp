// Bench description files: any text read as a bench file, up to a first NUL
// byte, and what follows it as the text of every file the bench file names
// (a device's BSDL file). The reader must never throw or abort, must give
// either a model or diagnostics, and a model it gives must build a
// simulated bench that resets, scans and answers.
#include "bench_file/bench_file.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "bench/bench.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    const std::string_view text = input.substr(0, nul);
    const std::string named =
        nul == std::string_view::npos ? std::string() : std::string(input.substr(nul + 1));
    const benchrig::IncludedFiles files = [&](const std::string&) {
        return benchrig::IncludedFile{.shown_name = "fuzz.bsd", .text = named, .failure = {}};
    };
    const benchrig::ParsedBench parsed = benchrig::parse_bench(text, "fuzz.yaml", files);
    FUZZ_CHECK(parsed.model.has_value() == parsed.diagnostics.empty(),
               "a bench file gives a model exactly when it has no diagnostics");
    for (const benchrig::BenchDiagnostic& diagnostic : parsed.diagnostics) {
        FUZZ_CHECK(diagnostic.file == (diagnostic.named_by ? "fuzz.bsd" : "fuzz.yaml"),
                   "a diagnostic names the file it is in");
        FUZZ_CHECK(!diagnostic.named_by || diagnostic.named_by->file == "fuzz.yaml",
                   "a BSDL file's diagnostic names the bench file that names it");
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
    // The pin device's pins, by every number its cells have.
    for (const auto& device : model.jtag.chain) {
        if (device.name != model.jtag.board.pin_device) continue;
        for (const auto& cell : device.boundary) {
            if (!cell.pin_number) continue;
            bench.jtag.backend->set_pin(*cell.pin_number, 1);
            bench.jtag.backend->read_pin(*cell.pin_number);
        }
    }
    for (const auto& placement : model.instruments) {
        bench.gpib.backend->write(placement.address, "*IDN?\n");
        bench.gpib.backend->read(placement.address, BENCHRIG_GPIB_REPLY_CAPACITY - 1, 0);
    }
    for (const auto& port : model.parallel_port.ports)
        bench.ports.backend->read(port.base_address + 1);
    return 0;
}
