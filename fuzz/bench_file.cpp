// Bench description files: any text read as a bench file, up to a first NUL
// byte, and what follows it as the text of every file the bench file names
// (a device's BSDL file). The reader must never throw or abort, must give
// either a model or diagnostics, each one short line, and keep to the bounds
// of a bench file: a text beyond one is refused for it, and a model it gives
// has no size over its bound. That model must build a simulated bench that
// resets, scans and answers: each line of the text that starts with "#> ",
// a YAML comment, is a message sent to every instrument, whose replies must
// fit their reads and whose readings must be in the instrument's own form.
#include "bench_file/bench_file.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "assembly/build_bench.hpp"
#include "backends/simulation/scpi_parser.hpp"
#include "backends/simulation/simulated_gpib_bus.hpp"
#include "backends/simulation/simulated_instrument.hpp"
#include "bench/bench.hpp"
#include "bench_file/document_bounds.hpp"
#include "bench_file/yaml_fields.hpp"
#include "fuzz_check.hpp"
#include "model/port_rules.hpp"

namespace {

using namespace benchrig;

// Every size of an accepted model is within its bound.
void check_sizes(const BenchModel& model) {
    const auto listed = [](std::size_t items) { return items <= max_list_items; };
    FUZZ_CHECK(listed(model.instruments.size()) && listed(model.connections.size()) &&
                   listed(model.jtag.chain.size()) && listed(model.jtag.board.wires.size()) &&
                   listed(model.port_line_wires.size()) && listed(model.parallel_port.ports.size()),
               "no list of an accepted bench is longer than a list may be");
    std::size_t headers = 0;
    for (const Placement& placement : model.instruments) {
        const InstrumentModel& m = placement.model;
        FUZZ_CHECK(m.error_queue_capacity <= sim::max_error_queue_capacity,
                   "an accepted error queue is within its bound");
        FUZZ_CHECK(m.commands.size() + m.dialogues.size() <= sim::max_instrument_headers,
                   "an accepted instrument has no more headers than its bound");
        headers += m.commands.size() + m.dialogues.size();
        for (const CommandModel& command : m.commands)
            FUZZ_CHECK(sim::compile_pattern(command.header).nodes.size() <= sim::max_pattern_nodes,
                       "an accepted header pattern has no more nodes than its bound");
    }
    FUZZ_CHECK(headers <= sim::max_bus_headers,
               "an accepted bus has no more headers than its bound");
    std::size_t cells = 0;
    for (const JtagDeviceModel& device : model.jtag.chain) cells += device.boundary.size();
    FUZZ_CHECK(cells <= max_chain_cells, "an accepted chain has no more cells than its bound");
    for (const PortModel& port : model.parallel_port.ports) {
        FUZZ_CHECK(listed(port.shift_registers.size()) && listed(port.loopback_wires.size()),
                   "an accepted port's lists are within their bound");
        for (const ShiftRegisterModel& shift : port.shift_registers)
            FUZZ_CHECK(shift.length >= 1 && shift.length <= max_shift_register_length,
                       "an accepted shift register is within its bound");
    }
}

// Each "#> " line of the text, sent to every instrument of a simulated bus
// of the model, its replies read: a reply fits its read, and a reply of
// readings alone is in the form that recognises them as the instrument's.
void run_messages(const BenchModel& model, std::string_view text) {
    std::vector<std::string_view> messages;
    for (std::size_t at = text.find("#> "); at != std::string_view::npos;
         at = text.find("#> ", at + 1)) {
        if (at > 0 && text[at - 1] != '\n') continue;
        const std::size_t end = std::min(text.find('\n', at), text.size());
        messages.push_back(text.substr(at + 3, end - at - 3));
    }
    if (messages.empty() || model.instruments.empty()) return;
    sim::SimulatedGpibBus bus(model);
    for (const auto& placement : model.instruments) {
        const sim::SimulatedInstrument& instrument = *bus.instrument_at(placement.address);
        for (const std::string_view message : messages) {
            bus.write(placement.address, message);
            const std::vector<bool> readings = instrument.reading_units(message);
            std::vector<std::string> replies;
            for (int i = 0; i < 64 && bus.has_reply(placement.address); ++i) {
                const GpibTransfer read =
                    bus.read(placement.address, BENCHRIG_GPIB_REPLY_CAPACITY - 1, 0);
                FUZZ_CHECK(read.result >= 0 && read.data.size() < BENCHRIG_GPIB_REPLY_CAPACITY,
                           "a queued reply is read within its capacity");
                replies.push_back(read.data);
            }
            // One reading asked for and one whole reply: it is that reading.
            if (readings == std::vector<bool>{true} && replies.size() == 1 &&
                replies.front().size() < BENCHRIG_GPIB_REPLY_CAPACITY - 1) {
                FUZZ_CHECK(instrument.in_reading_form(replies.front()),
                           "the instrument's readings are in its own form");
            }
        }
    }
}

}  // namespace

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
    FUZZ_CHECK(parsed.diagnostics.size() <= 51, "at most 50 faults and a count of the rest");
    // A text beyond a bound of the document is refused for that alone.
    if (const auto fault = document_bound_fault(text)) {
        FUZZ_CHECK(parsed.diagnostics.size() == 1 &&
                       parsed.diagnostics.front().line == fault->line &&
                       parsed.diagnostics.front().message == fault->message,
                   "a document beyond a bound is refused with that bound's diagnostic");
    }
    if (text.size() > max_bench_file_bytes)
        FUZZ_CHECK(!parsed.model, "a file larger than a bench file may be is refused");
    for (const benchrig::BenchDiagnostic& diagnostic : parsed.diagnostics) {
        FUZZ_CHECK(diagnostic.text().size() <=
                       2 * (64 + diagnostic.file.size()) + 2 * max_shown_key + max_shown_message,
                   "a diagnostic is short, whatever the file quotes");
        FUZZ_CHECK(diagnostic.file == (diagnostic.named_by ? "fuzz.bsd" : "fuzz.yaml"),
                   "a diagnostic names the file it is in");
        FUZZ_CHECK(!diagnostic.named_by || diagnostic.named_by->file == "fuzz.yaml",
                   "a BSDL file's diagnostic names the bench file that names it");
        FUZZ_CHECK(!diagnostic.message.empty(), "a diagnostic says what is wrong");
        FUZZ_CHECK(diagnostic.text().find('\n') == std::string::npos, "a diagnostic is one line");
    }
    if (!parsed.model) return 0;
    check_sizes(*parsed.model);
    // What the reader accepted, the simulators accept too: building the bench
    // from it must not throw, and each family must run. The families run on
    // the simulation whatever back end the text names, as benchrig-serve
    // runs them: a real back end would start whatever program it names. A
    // chain left to detection is a real one, with nothing to simulate: the
    // bench is run without it.
    benchrig::BenchModel model = *parsed.model;
    if (model.jtag.detect) model.backend(benchrig::Family::jtag).present = false;
    model.run_on_simulation();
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
    run_messages(model, text);
    for (const auto& port : model.parallel_port.ports)
        bench.ports.backend->read(port.base_address + 1);
    return 0;
}
