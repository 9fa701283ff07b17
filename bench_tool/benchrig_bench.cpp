// benchrig-bench FILE: checks a bench file as the library reads it and says
// what the bench has. Exit status 0 for a bench that loads (and for --help),
// 1 with the diagnostics on stderr for one that does not, 2 for a wrong
// command line.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "assembly/backend_table.hpp"
#include "assembly/chain_detection.hpp"
#include "bench_file/bench_file.hpp"
#include "bench_file/detected_chain_text.hpp"
#include "bsdl/bsdl_reader.hpp"
#include "discovery/discover_command.hpp"
#include "model/jtag_lookup.hpp"
#include "model/jtag_rules.hpp"
#include "model/serial_line_model.hpp"
#include "recorded_session.hpp"
#include "session_check.hpp"
#include "text/escaped_text.hpp"
#include "text/hex_text.hpp"

namespace {

using namespace benchrig;

// Pads `text` on the right to `width` characters, so that a column after it lines up.
std::string padded(std::string_view text, std::size_t width) {
    std::string out(text);
    if (out.size() < width) out.append(width - out.size(), ' ');
    return out;
}

template <typename Items, typename Name>
std::size_t widest(const Items& items, Name name) {
    std::size_t width = 0;
    for (const auto& item : items) width = std::max(width, std::string_view(name(item)).size());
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
    const auto noise_on = [&](const std::string& name) {
        noisy += (noisy.empty() ? "" : ", ") + name;
    };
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
        if (!p.device.empty()) notes += "  at " + p.device;
        if (p.serial) notes += "  line " + benchrig::serial_line_text(*p.serial);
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

// "output3", or "input+control" for a merged cell.
std::string function_text(const BoundaryCellModel& cell) {
    std::string text(cell_function_info(cell.function).name);
    if (cell.merged) text += "+" + std::string(cell_function_info(*cell.merged).name);
    return text;
}

// "15 output3, 16 input": the cells of one pin, by number.
std::string cell_list(const JtagDeviceModel& d, const PinCells& pin) {
    std::vector<std::size_t> cells;
    if (pin.drive) cells.push_back(*pin.drive);
    if (pin.sense && pin.sense != pin.drive) cells.push_back(*pin.sense);
    std::sort(cells.begin(), cells.end());
    std::string text;
    for (const std::size_t cell : cells) {
        if (!text.empty()) text += ", ";
        text += std::to_string(cell) + " " + function_text(d.boundary[cell]);
    }
    return text;
}

// Whether an instruction's name says what it does ("EXTEST" extest), so
// that only the others are told.
bool named_for(const InstructionModel& instruction) {
    std::string name = instruction.name;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string_view action = instruction_action_info(instruction.action).name;
    return name == action || (instruction.action == InstructionAction::sample_preload &&
                              (name == "sample" || name == "preload"));
}

// A BSDL device's instructions on one line; an instruction with several
// opcodes is told once, its opcodes together.
void describe_instructions(const JtagDeviceModel& d, const std::string& in, std::ostream& out) {
    const auto one = [&](std::size_t a, std::size_t b) {
        const InstructionModel &x = d.instructions[a], &y = d.instructions[b];
        return x.name == y.name && x.action == y.action && x.register_length == y.register_length;
    };
    out << in << "instructions:";
    for (std::size_t i = 0; i < d.instructions.size(); ++i) {
        const InstructionModel& instruction = d.instructions[i];
        const bool more_of_it = i > 0 && one(i - 1, i);
        out << (i == 0 || more_of_it ? " " : ", ");
        if (!more_of_it) out << instruction.name << " ";
        out << instruction.opcode;
        if (i + 1 < d.instructions.size() && one(i, i + 1)) continue;
        if (instruction.action == InstructionAction::data_register)
            out << " (a " << instruction.register_length << "-bit register)";
        else if (!named_for(instruction))
            out << " (" << instruction_action_info(instruction.action).name << ")";
    }
    out << "\n";
}

// A BSDL device's pins in the order of their first cell, a line each; a pin
// without a number cannot be reached by the scan-pin functions.
void describe_pins(const JtagDeviceModel& d, const std::string& in, std::size_t name_width,
                   std::ostream& out) {
    const std::vector<std::optional<PinCells>> pins = pins_of_cells(d);
    const std::size_t package_width = std::max<std::size_t>(
        3, widest(d.boundary, [](const BoundaryCellModel& c) { return c.package_pin; }));
    out << in << "pins (number, name, package pin, cells):\n";
    for (std::size_t i = 0; i < d.boundary.size(); ++i) {
        if (!pins[i] || pins[i]->first != i) continue;
        const BoundaryCellModel& cell = d.boundary[i];
        const std::string number = cell.pin_number ? std::to_string(*cell.pin_number) : "-";
        out << in << "  " << std::setw(6) << number << "  " << padded(cell.pin, name_width) << "  "
            << padded(cell.package_pin.empty() ? "-" : cell.package_pin, package_width) << "  "
            << cell_list(d, *pins[i]) << "\n";
    }
}

// A BSDL device's boundary cells, a line each.
void describe_cells(const JtagDeviceModel& d, const std::string& in, std::size_t name_width,
                    std::ostream& out) {
    out << in << "cells (cell, type, function, pin, safe value, control):\n";
    const std::size_t function_width =
        std::max(widest(cell_functions, [](const CellFunctionInfo& f) { return f.name; }),
                 widest(d.boundary, function_text));
    const std::size_t type_width = std::max<std::size_t>(
        5, widest(d.boundary, [](const BoundaryCellModel& c) { return c.cell_type; }));
    for (std::size_t i = 0; i < d.boundary.size(); ++i) {
        const BoundaryCellModel& cell = d.boundary[i];
        out << in << "  " << std::setw(4) << i << "  "
            << padded(cell.cell_type.empty() ? "-" : cell.cell_type, type_width) << "  "
            << padded(function_text(cell), function_width) << "  "
            << padded(cell.pin.empty() ? "-" : cell.pin, name_width) << "  safe "
            << (cell.safe_any ? std::string("X") : std::to_string(cell.safe_value));
        if (cell.control) {
            out << "  control " << *cell.control << (*cell.control == i ? " (itself)" : "")
                << ", off at " << cell.disable_value << ": "
                << disable_result_info(cell.disable_result).name;
        }
        out << "\n";
    }
}

// A device read from a BSDL file: where from, its instructions, its pins by
// number and its cells, each a line.
void describe_bsdl_device(const JtagDeviceModel& d, std::ostream& out) {
    const std::string in = "      ";
    const BsdlSource& source = *d.bsdl;
    out << in << "from " << source.file << ": entity " << source.entity;
    if (!source.package.empty()) out << ", pin map " << source.package;
    for (std::size_t i = 0; i < source.uses.size(); ++i)
        out << (i == 0 ? ", using " : " and ") << source.uses[i];
    out << "\n";
    if (!d.idcode_pattern.empty()) out << in << "IDCODE register " << d.idcode_pattern << "\n";
    if (!d.ir_capture.empty()) out << in << "instruction capture " << d.ir_capture << "\n";
    describe_instructions(d, in, out);
    const std::size_t name_width =
        widest(d.boundary, [](const BoundaryCellModel& c) { return c.pin; });
    describe_pins(d, in, name_width, out);
    describe_cells(d, in, name_width, out);
}

void describe_chain(const BenchModel& bench, std::ostream& out) {
    const JtagModel& jtag = bench.jtag;
    for (const BsdlFolder& folder : jtag.bsdl_path)
        out << "BSDL files for detection in " << folder.path << "\n";
    if (jtag.detect) {
        out << "JTAG chain: detected at the first JTAG call (benchrig-bench --detect shows it)\n";
        out << "  the scan pins' device: "
            << (jtag.board.pin_device.empty() ? std::string("none")
                                              : jtag.board.pin_device + ", as detection names it")
            << "\n";
        return;
    }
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
        if (d.identified_only) out << "  (known by its IR length and IDCODE alone)";
        out << "\n";
        if (d.bsdl) describe_bsdl_device(d, out);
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
            if (d.name != w.board_pin.device) continue;
            if (const auto pin = pin_named(d, w.board_pin.pin)) {
                function.clear();
                for (const std::size_t cell : {pin->first, pin->captured()}) {
                    const std::string name = function_text(d.boundary[cell]);
                    if (function.find(name) != std::string::npos) continue;
                    if (!function.empty()) function += '+';
                    function += name;
                }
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
            const auto line = [](int pin, bool inverted) {
                return "pin " + std::to_string(pin) + (inverted ? " inverted" : "");
            };
            out << "    JTAG cable to the chain" << (c->cable.empty() ? "" : " (" + c->cable + ")")
                << ": TCK " << line(c->tck_pin, c->tck_inverted) << ", TMS "
                << line(c->tms_pin, c->tms_inverted) << ", TDI "
                << line(c->tdi_pin, c->tdi_inverted) << ", TDO "
                << line(c->tdo_pin, c->tdo_inverted) << "\n";
        }
    }
}

// The key an item of the `entries` setting `key` is written by when it is
// a string alone.
std::string_view first_item_key(const Backend* backend, std::string_view key) {
    if (backend == nullptr) return {};
    for (const SettingKey& setting : backend->settings) {
        if (setting.key == key && !setting.item_keys().empty())
            return setting.item_keys().front().key;
    }
    return {};
}

// One item of an `entries` setting: "GPIB0::INTFC (kind linux-gpib, eos 10)",
// the value of `first` before the others.
std::string shown_entry(const SettingEntry& entry, std::string_view first) {
    std::string text;
    std::string others;
    for (const auto& [name, item] : entry.values) {
        std::ostringstream shown;
        std::visit([&](const auto& v) { shown << std::boolalpha << v; }, item);
        if (name == first) {
            text = shown.str();
        } else {
            others += others.empty() ? "" : ", ";
            others += name + " " + shown.str();
        }
    }
    if (!others.empty()) text += (text.empty() ? "(" : " (") + others + ")";
    return text;
}

// "jtag: on openocd (OpenOCD drives a real adapter)", then its settings, one
// a line; nothing for the simulation.
void describe_backend(const BackendChoice& choice, Family family, std::ostream& out) {
    if (choice.name == simulation_backend) return;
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
        if (const auto* entries = std::get_if<std::vector<SettingEntry>>(&value)) {
            for (std::size_t i = 0; i < entries->size(); ++i)
                out << (i ? ", " : "") << shown_entry((*entries)[i], first_item_key(backend, key));
        }
        out << "\n";
    }
}

}  // namespace

// benchrig-bench --bsdl FILE [--package NAME]: the device one BSDL file
// describes, its pins numbered from the pin map `package` (empty: the
// file's choice), as a bench file's `package` key beside `bsdl` chooses it.
int describe_bsdl_file(const std::string& path, const std::string& package) {
    const IncludedFile file = files_beside("")(path);
    // Each fault is one line, shortened as the library's own diagnostics
    // are: a message may quote a word of the file whole.
    const auto print_fault = [&](int line, const std::string& key, const std::string& message) {
        std::cerr << BenchDiagnostic{.file = file.shown_name,
                                     .line = line,
                                     .key = key,
                                     .message = message}
                         .text()
                  << "\n";
    };
    if (!file.text) {
        print_fault(0, "", "cannot read the file: " + file.failure);
        return 1;
    }
    ReadBsdl read = read_bsdl(*file.text, package);
    if (!read.package_fault.empty())
        std::cerr << "--package " << package << ": " << file.shown_name << " " << read.package_fault
                  << "\n";
    if (!read.device) {
        for (const BsdlFault& fault : read.faults)
            print_fault(fault.line, fault.key, fault.message);
        return 1;
    }
    JtagDeviceModel& device = *read.device;
    device.bsdl->file = file.shown_name;
    device.name = device.bsdl->entity;
    // What the file describes is checked as the library checks a device,
    // each fault at the line its part was read from.
    ModelFaults faults;
    check_device(device, "", faults);
    for (const ModelFault& fault : faults.list()) {
        int line = 0;
        for (const auto& [part, at] : read.lines) {
            if (fault.path == part || fault.path.starts_with(part + ".") ||
                fault.path.starts_with(part + "["))
                line = at;
        }
        print_fault(line, fault.path,
                    fault.also_at.empty() ? fault.message
                                          : fault.message + " (also at " + fault.also_at + ")");
    }
    if (!faults.empty()) return 1;
    std::cout << file.shown_name << ": a BSDL file the library reads\n";
    std::cout << "  " << device.bsdl->entity << "  IR length " << device.ir_length << "  "
              << device.boundary.size() << " boundary cells\n";
    describe_bsdl_device(device, std::cout);
    return std::cout.flush() ? 0 : 1;
}

// benchrig-bench --check BENCH --against SESSION [--address N]: the
// session replayed against the bench's simulated instruments.
int check_against(const std::string& bench_path, const std::string& session_path,
                  std::optional<int> address) {
    const ParsedBench parsed = load_bench_file(bench_path);
    if (!parsed.model) {
        for (const BenchDiagnostic& d : parsed.diagnostics) std::cerr << d.text() << "\n";
        return 1;
    }
    const RecordedSession session = read_session(session_path);
    if (!session.error.empty()) {
        std::cerr << session_path << ": " << session.error << "\n";
        return 2;
    }
    const int status = check_session(*parsed.model, session, session_path, address, std::cout);
    return std::cout.flush() ? status : 1;
}

// benchrig-bench --detect BENCH: the chain on BENCH's JTAG back end,
// detected, as a bench file's jtag section after comment lines saying how
// it was read; exit 1 when it cannot become the bench's chain.
int detect_command(const std::string& bench_path) {
    const ParsedBench parsed = load_bench_file(bench_path);
    if (!parsed.model) {
        for (const BenchDiagnostic& d : parsed.diagnostics) std::cerr << d.text() << "\n";
        return 1;
    }
    if (!parsed.model->has(Family::jtag)) {
        std::cerr << bench_path << ": the bench has no JTAG chain to detect\n";
        return 1;
    }
    const ChainDetection detection = detect_chain(*parsed.model);
    std::cout << detected_chain_text(detection);
    return std::cout.flush() && detection.runs() ? 0 : 1;
}

// The --check command line: FILE --against SESSION [--address N].
int check_command(int argc, char** argv, std::string_view usage) {
    std::optional<int> address;
    if (argc == 7) {
        const std::string_view option = argv[5], number = argv[6];
        int value = 0;
        const auto [end, error] = std::from_chars(number.begin(), number.end(), value);
        if (option != "--address" || error != std::errc() || end != number.end()) {
            std::cerr << "benchrig-bench: --address takes a GPIB address\n" << usage;
            return 2;
        }
        address = value;
    }
    return check_against(argv[2], argv[4], address);
}

int main(int argc, char** argv) {
    const std::string usage =
        std::string(
            "usage: benchrig-bench FILE\n"
            "       benchrig-bench --bsdl BSDL-FILE [--package PIN-MAP]\n"
            "       benchrig-bench --check FILE --against SESSION [--address N]\n"
            "       benchrig-bench --detect FILE\n"
            "       benchrig-bench --discover [--write FILE] [OPTION...]\n"
            "Checks a bench file as the instrument library reads it (BENCHRIG_BENCH)\n"
            "and describes the bench it holds; with --bsdl, describes the device a\n"
            "BSDL file holds, read as a bench file's `bsdl` key reads it (and with\n"
            "--package, its pins numbered from that pin map, as `package` beside\n"
            "`bsdl` chooses it); with --check, replays a recorded session (a trace,\n"
            "or a recorded YAML log of one instrument, at N) against the bench's\n"
            "simulated instruments and prints each reply that differs; with --detect,\n"
            "finds the devices on the chain of the bench's JTAG back end and prints\n"
            "them as a bench file's jtag section, each matched to a BSDL file of the\n"
            "bench's bsdl_path by its IDCODE; with --discover, finds the instruments,\n"
            "gateways, ports and chains that answer and writes them as a bench file.\n"
            "  --bsdl BSDL-FILE [--package PIN-MAP]\n"
            "      describe the device of one BSDL file, or give its faults\n"
            "  --check FILE --against SESSION [--address N]\n"
            "      replay SESSION against FILE's instruments; exit 1 on a difference\n"
            "  --detect FILE\n"
            "      detect the chain on FILE's JTAG back end (touches the hardware) and\n"
            "      print it; exit 1 when it cannot become the bench's chain\n"
            "  --help\n"
            "      print this and exit (-h too)\n") +
        discovery::discover_usage();
    const std::string_view argument = argc >= 2 ? argv[1] : "";
    if (argc == 2 && (argument == "--help" || argument == "-h")) {
        std::cout << usage;
        return std::cout.flush() ? 0 : 1;
    }
    if (argument == "--discover") return discovery::discover_command(argc, argv);
    if (argc == 3 && argument == "--bsdl") return describe_bsdl_file(argv[2], "");
    if (argc == 5 && argument == "--bsdl" && std::string_view(argv[3]) == "--package")
        return describe_bsdl_file(argv[2], argv[4]);
    if (argc == 3 && argument == "--detect") return detect_command(argv[2]);
    if ((argc == 5 || argc == 7) && argument == "--check" &&
        argv[3] == std::string_view("--against"))
        return check_command(argc, argv, usage);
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
