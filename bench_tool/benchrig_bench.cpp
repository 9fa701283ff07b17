// benchrig-bench FILE: checks a bench file as the library reads it and says
// what the bench has. Exit status 0 for a bench that loads, 1 with the
// diagnostics on stderr for one that does not, 2 for a wrong command line.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "sim/bench_file.hpp"

namespace {

using namespace benchrig::sim;

std::string hex(unsigned long value, int digits) {
    std::ostringstream text;
    text << "0x" << std::uppercase << std::hex;
    text.width(digits);
    text.fill('0');
    text << value;
    return text.str();
}

std::string_view function_name(CellFunction function) {
    switch (function) {
        case CellFunction::input:
            return "input";
        case CellFunction::output:
            return "output";
        case CellFunction::control:
            return "control";
        case CellFunction::bidirectional:
            return "bidirectional";
    }
    return "?";
}

void describe_instruments(const BenchModel& bench, std::ostream& out) {
    out << "GPIB instruments:\n";
    if (bench.instruments.empty()) out << "  none\n";
    for (const Placement& p : bench.instruments) {
        out << "  " << p.address << "  " << p.name << "  \"" << p.model.identity << "\"";
        if (p.model.response_delay_ms > 0)
            out << "  replies after " << p.model.response_delay_ms << " ms";
        if (!p.model.dialogues.empty()) out << "  dialogues: " << p.model.dialogues.size();
        if (!p.model.initial_errors.empty())
            out << "  errors at power-on: " << p.model.initial_errors.size();
        out << "\n";
    }
    for (const Connection& c : bench.connections) {
        out << "  wired: " << c.from_instrument << "." << c.from_signal << " -> " << c.to_instrument
            << "." << c.to_input << "\n";
    }
}

void describe_chain(const BenchModel& bench, std::ostream& out) {
    out << "JTAG chain, TDI to TDO:\n";
    for (const JtagDeviceModel& d : bench.jtag.chain) {
        out << "  " << d.name << "  IR " << d.ir_length << "  "
            << (d.idcode ? "IDCODE " + hex(*d.idcode, 8) : std::string("no IDCODE")) << "  "
            << d.boundary.size() << " boundary cells";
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
                    function = function_name(cell.function);
            }
        }
        out << "  " << w.board_pin.device << "." << w.board_pin.pin << " (" << function
            << ") -- port " << hex(w.port_address, 3) << " pin " << w.port_pin << "\n";
    }
}

void describe_ports(const BenchModel& bench, std::ostream& out) {
    out << "parallel ports:\n";
    if (bench.parallel_port.ports.empty()) out << "  none\n";
    for (const PortModel& p : bench.parallel_port.ports) {
        out << "  " << hex(p.base_address, 3) << "  inputs pulled "
            << (p.inputs_pulled_up ? "up" : "down");
        if (p.shift_registers.empty() && p.loopback_wires.empty()) out << "  nothing plugged in";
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
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: benchrig-bench FILE\n"
                     "Checks a bench file as the instrument library reads it (BENCHRIG_BENCH)\n"
                     "and describes the bench it holds.\n";
        return 2;
    }
    const ParsedBench parsed = load_bench_file(argv[1]);
    if (!parsed.model) {
        for (const BenchDiagnostic& d : parsed.diagnostics) std::cerr << d.text() << "\n";
        return 1;
    }
    std::cout << argv[1] << ": a bench the library loads (version " << bench_file_version << ")\n";
    describe_instruments(*parsed.model, std::cout);
    describe_chain(*parsed.model, std::cout);
    describe_ports(*parsed.model, std::cout);
    return std::cout.flush() ? 0 : 1;
}
