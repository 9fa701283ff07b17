// benchrig-bench FILE: checks a bench file as the library reads it and says
// what the bench has. Exit status 0 for a bench that loads (and for --help),
// 1 with the diagnostics on stderr for one that does not, 2 for a wrong
// command line.
#include <algorithm>
#include <utility>
#include <variant>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "text/escaped_text.hpp"
#include "text/hex_text.hpp"
#include "bench/backends.hpp"
#include "bench_file/bench_file.hpp"

namespace {

using namespace benchrig;

// Pads `text` on the right to `width` characters, so that a column after it lines up.
std::string padded(std::string_view text, std::size_t width) {
    std::string out(text);
    if (out.size() < width) out.append(width - out.size(), ' ');
    return out;
}

template <typename Item, typename Name>
std::size_t widest(const std::vector<Item>& items, Name name) {
    std::size_t width = 0;
    for (const Item& item : items) width = std::max(width, std::string_view(name(item)).size());
    return width;
}

// What an instrument does beyond answering its commands at once, with the
// default terminators and error queue: the notes after its identity.
std::string instrument_notes(const InstrumentModel& m) {
    const InstrumentModel plain;
    std::string notes;
    if (m.response_delay_ms > 0)
        notes += "  replies after " + std::to_string(m.response_delay_ms) + " ms";
    if (m.input_terminator != plain.input_terminator ||
        m.output_terminator != plain.output_terminator) {
        notes += "  terminators in \"" + benchrig::escaped(m.input_terminator) + "\" out \"" +
                 benchrig::escaped(m.output_terminator) + "\"";
    }
    if (!m.dialogues.empty()) notes += "  dialogues: " + std::to_string(m.dialogues.size());
    if (m.error_queue_capacity != plain.error_queue_capacity)
        notes += "  error queue: " + std::to_string(m.error_queue_capacity);
    if (!m.initial_errors.empty())
        notes += "  errors at power-on: " + std::to_string(m.initial_errors.size());
    if (m.initial_event_status != 0)
        notes += "  *ESR? at power-on: " + std::to_string(m.initial_event_status);
    // Readings that are not always the same number are worth knowing of.
    std::string noisy;
    const auto noise_on = [&](const std::string& name) { noisy += (noisy.empty() ? "" : ", ") + name; };
    for (const SignalModel& s : m.signals) {
        if (s.noise) noise_on(s.name);
    }
    for (const InputModel& i : m.inputs) {
        if (i.noise) noise_on(i.name);
    }
    if (!noisy.empty()) notes += "  noise on: " + noisy;
    return notes;
}

void describe_instruments(const BenchModel& bench, std::ostream& out) {
    out << "GPIB instruments:\n";
    if (bench.instruments.empty()) out << "  none\n";
    const std::size_t name_width =
        widest(bench.instruments, [](const Placement& p) { return p.name; });
    const std::size_t identity_width =
        2 + widest(bench.instruments, [](const Placement& p) { return p.model.identity; });
    for (const Placement& p : bench.instruments) {
        const std::string identity = "\"" + p.model.identity + "\"";
        std::string notes = instrument_notes(p.model);
        if (!p.resource.empty()) notes += "  at " + p.resource;
        // Addresses run to 30: two digits, right-aligned. The identity is
        // padded only where notes follow it, so no line ends in blanks.
        out << "  " << std::setw(2) << p.address << "  " << padded(p.name, name_width) << "  "
            << (notes.empty() ? identity : padded(identity, identity_width)) << notes << "\n";
    }
    for (const Connection& c : bench.connections) {
        out << "  wired: " << c.from_instrument << "." << c.from_signal << " -> " << c.to_instrument
            << "." << c.to_input << "\n";
    }
}

void describe_chain(const BenchModel& bench, std::ostream& out) {
    out << "JTAG chain, TDI to TDO:\n";
    const std::size_t name_width =
        widest(bench.jtag.chain, [](const JtagDeviceModel& d) { return d.name; });
    const std::size_t idcode_width = std::string_view("IDCODE 0x00000000").size();
    for (const JtagDeviceModel& d : bench.jtag.chain) {
        out << "  " << padded(d.name, name_width) << "  IR " << std::setw(2) << d.ir_length << "  "
            << padded(d.idcode ? "IDCODE " + hex_text(*d.idcode, 8) : std::string("no IDCODE"),
                      idcode_width)
            << "  " << std::setw(3) << d.boundary.size()
            << (d.boundary.size() == 1 ? " boundary cell" : " boundary cells");
        if (d.name == bench.jtag.board.pin_device) out << "  (the scan pins' device)";
        out << "\n";
    }
    out << "board wires (a pin nothing drives reads " << bench.jtag.board.undriven_level << "):\n";
    if (bench.jtag.board.wires.empty() && bench.port_line_wires.empty()) out << "  none\n";
    for (const PinWire& w : bench.jtag.board.wires) {
        out << "  " << w.from.device << "." << w.from.pin << " -> " << w.to.device << "."
            << w.to.pin << "\n";
    }
    for (const PortLineWire& w : bench.port_line_wires) {
        std::string function = "?";
        for (const JtagDeviceModel& d : bench.jtag.chain) {
            for (const BoundaryCellModel& cell : d.boundary) {
                if (d.name == w.board_pin.device && cell.pin == w.board_pin.pin)
                    function = cell_function_info(cell.function).name;
            }
        }
        out << "  " << w.board_pin.device << "." << w.board_pin.pin << " (" << function
            << ") -- port " << hex_text(w.port_address, 3) << " pin " << w.port_pin << "\n";
    }
}

void describe_ports(const BenchModel& bench, std::ostream& out) {
    out << "parallel ports:\n";
    if (bench.parallel_port.ports.empty()) out << "  none\n";
    for (const PortModel& p : bench.parallel_port.ports) {
        out << "  " << hex_text(p.base_address, 3) << "  inputs pulled "
            << (p.inputs_pulled_up ? "up" : "down");
        if (!p.device.empty()) out << "  device " << p.device;
        if (p.shift_registers.empty() && p.loopback_wires.empty() && !p.jtag_cable)
            out << "  nothing plugged in";
        out << "\n";
        for (const ShiftRegisterModel& s : p.shift_registers) {
            out << "    shift register, " << s.length << " stages: serial in pin "
                << s.serial_in_pin << ", clock pin " << s.clock_pin << ", serial out pin "
                << s.serial_out_pin << "\n";
        }
        if (!p.loopback_wires.empty()) {
            out << "    loopback plug:";
            for (const LoopbackWire& w : p.loopback_wires)
                out << " " << w.from_pin << "->" << w.to_pin;
            out << "\n";
        }
        if (const auto& c = p.jtag_cable) {
            out << "    JTAG cable to the chain: TCK pin " << c->tck_pin << ", TMS pin " << c->tms_pin
                << ", TDI pin " << c->tdi_pin << ", TDO pin " << c->tdo_pin << "\n";
        }
    }
}

// "jtag: on openocd (OpenOCD drives a real adapter)", then its settings, one
// a line; nothing for the simulation.
void describe_backend(const BackendChoice& choice, Family family, std::ostream& out) {
    if (choice.name == "simulation") return;
    const Backend* backend = find_backend(family, choice.name);
    out << family_info(family).key << ": on " << choice.name;
    if (backend != nullptr) out << " (" << backend->summary << ")";
    out << "\n";
    for (const auto& [key, value] : choice.settings.values) {
        out << "  " << key << ": ";
        if (const auto* text = std::get_if<std::string>(&value)) out << *text;
        if (const auto* number = std::get_if<long long>(&value)) out << *number;
        if (const auto* flag = std::get_if<bool>(&value)) out << (*flag ? "true" : "false");
        if (const auto* texts = std::get_if<std::vector<std::string>>(&value)) {
            for (std::size_t i = 0; i < texts->size(); ++i) out << (i ? ", " : "") << (*texts)[i];
        }
        out << "\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    constexpr std::string_view usage =
        "usage: benchrig-bench FILE\n"
        "Checks a bench file as the instrument library reads it (BENCHRIG_BENCH)\n"
        "and describes the bench it holds.\n";
    const std::string_view argument = argc == 2 ? argv[1] : "";
    if (argument == "--help" || argument == "-h") {
        std::cout << usage;
        return std::cout.flush() ? 0 : 1;
    }
    // Any other option is refused rather than taken for a file name; a file
    // whose name starts with '-' is given as ./-name.
    if (argc != 2 || argument.starts_with('-')) {
        if (argc == 2) std::cerr << "benchrig-bench: unknown option " << argument << "\n";
        std::cerr << usage;
        return 2;
    }
    const ParsedBench parsed = load_bench_file(argv[1]);
    if (!parsed.model) {
        for (const BenchDiagnostic& d : parsed.diagnostics) std::cerr << d.text() << "\n";
        return 1;
    }
    std::cout << argv[1] << ": a bench the library loads (version " << bench_file_version << ")\n";
    const BenchModel& bench = *parsed.model;
    // A family the bench lacks is one line; one on a back end other than
    // the simulation says which, and with what settings.
    using Describe = void (*)(const BenchModel&, std::ostream&);
    constexpr std::pair<Family, Describe> parts[] = {{Family::gpib, describe_instruments},
                                                     {Family::jtag, describe_chain},
                                                     {Family::parallel_ports, describe_ports}};
    for (const auto& [family, describe] : parts) {
        if (!bench.has(family)) {
            std::cout << "no " << family_info(family).what << "\n";
            continue;
        }
        describe_backend(bench.backend(family), family, std::cout);
        describe(bench, std::cout);
    }
    return std::cout.flush() ? 0 : 1;
}
