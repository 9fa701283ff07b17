#include "model/port_line_wires.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "model/db25_pins.hpp"
#include "model/jtag_lookup.hpp"
#include "text/hex_text.hpp"

namespace benchrig {

namespace {

std::string line_name(unsigned int base, int pin) {
    return "port " + hex_text(base, 3) + " pin " + std::to_string(pin);
}

// The faults of one wire, each at the key of the wire it concerns ("pin",
// "port", "port_pin"; empty for the wire as a whole).
struct WireFault {
    std::vector<std::pair<std::string, std::string>> faults;
};

// The wire's two ends found in the models, and which way it drives.
class WireCheck {
  public:
    WireCheck(const BenchModel& bench, const PortLineWire& wire) : bench_(bench), wire_(wire) {}

    std::size_t device() const {
        const auto& chain = bench_.jtag.chain;
        const auto found = std::find_if(chain.begin(), chain.end(), [&](const auto& device) {
            return device.name == wire_.board_pin.device;
        });
        if (found == chain.end())
            fail("pin", "no device named " + wire_.board_pin.device + " in the chain");
        return static_cast<std::size_t>(found - chain.begin());
    }

    PinCells pin(std::size_t device) const {
        const auto found = pin_named(bench_.jtag.chain[device], wire_.board_pin.pin);
        if (!found) {
            fail("pin", "device " + wire_.board_pin.device + " has no pin " + wire_.board_pin.pin);
        }
        return *found;
    }

    const PortModel& port() const {
        const auto& ports = bench_.parallel_port.ports;
        const auto found = std::find_if(ports.begin(), ports.end(), [&](const PortModel& port) {
            return port.base_address == wire_.port_address;
        });
        if (found == ports.end())
            fail("port", "no parallel port at " + hex_text(wire_.port_address, 3));
        return *found;
    }

    const Db25Pin& line() const {
        if (wire_.port_pin < 1 || wire_.port_pin > db25_pin_count)
            fail("port_pin", "a DB-25 pin is 1 to 25");
        const Db25Pin* signal = db25_pin(wire_.port_pin);
        if (signal == nullptr)
            fail("port_pin", "pin " + std::to_string(wire_.port_pin) + " is a ground pin");
        return *signal;
    }

    [[noreturn]] void fail(std::string key, std::string why) const {
        throw WireFault{{{std::move(key), std::move(why)}}};
    }

  private:
    const BenchModel& bench_;
    const PortLineWire& wire_;
};

// The pins a port's own devices drive, and those they read.
bool device_drives(const PortModel& port, int pin) {
    return std::any_of(port.shift_registers.begin(), port.shift_registers.end(),
                       [&](const auto& shift) { return shift.serial_out_pin == pin; }) ||
           std::any_of(port.loopback_wires.begin(), port.loopback_wires.end(),
                       [&](const auto& wire) { return wire.to_pin == pin; }) ||
           (port.jtag_cable && port.jtag_cable->tdo_pin == pin);
}

bool device_reads(const PortModel& port, int pin) {
    return std::any_of(port.shift_registers.begin(), port.shift_registers.end(),
                       [&](const auto& shift) {
                           return shift.serial_in_pin == pin || shift.clock_pin == pin;
                       }) ||
           std::any_of(port.loopback_wires.begin(), port.loopback_wires.end(),
                       [&](const auto& wire) { return wire.from_pin == pin; }) ||
           (port.jtag_cable &&
            (port.jtag_cable->tck_pin == pin || port.jtag_cable->tms_pin == pin ||
             port.jtag_cable->tdi_pin == pin));
}

// The wire's three ends, each looked up on its own, so that every one that
// is not there is reported; throws the faults of those that are not.
PortLineEnds find_ends(const WireCheck& check, const PortLineWire& wire, const PortModel*& port,
                       const Db25Pin*& signal, PinCells& cells) {
    PortLineEnds line;
    WireFault missing;
    const auto look_up = [&](auto&& find) {
        try {
            find();
        } catch (WireFault& fault) {
            missing.faults.push_back(std::move(fault.faults.front()));
        }
    };
    look_up([&] {
        line.device = check.device();
        cells = check.pin(line.device);
        line.cell = cells.first;
    });
    look_up([&] { port = &check.port(); });
    look_up([&] { signal = &check.line(); });
    if (!missing.faults.empty()) throw missing;
    line.base = wire.port_address;
    line.pin = wire.port_pin;
    return line;
}

// The ends of `wire`, checked against the sound wires `before` it; throws
// what is wrong with it.
PortLineEnds wire_ends(const BenchModel& bench, const PortLineWire& wire,
                       const std::vector<PortLineEnds>& before) {
    const WireCheck check(bench, wire);
    const PortModel* found_port = nullptr;
    const Db25Pin* found_signal = nullptr;
    PinCells cells;
    PortLineEnds line = find_ends(check, wire, found_port, found_signal, cells);
    const PortModel& port = *found_port;
    const Db25Pin& signal = *found_signal;
    // The port drives its data lines (while they are outputs) and its
    // control lines, and reads its status lines (and data while inputs).
    line.port_to_board = cells.sense && signal.reg != PortRegister::status;
    line.board_to_port = cells.drive && signal.reg != PortRegister::control;
    if (!line.port_to_board && !line.board_to_port) {
        check.fail("", signal.reg == PortRegister::status
                           ? "a board input on a status line, which nothing drives"
                           : "a board output on a control line, which the port cannot read");
    }
    for (const PortLineEnds& other : before) {
        if (line.board_to_port && other.board_to_port && other.base == line.base &&
            other.pin == line.pin) {
            check.fail("", "the line " + line_name(line.base, line.pin) +
                               " is driven by a second board pin");
        }
        if (line.port_to_board && other.port_to_board && other.device == line.device &&
            other.cell == line.cell) {
            check.fail("", "pin " + wire.board_pin.pin + " is driven by a second port line");
        }
    }
    if (line.board_to_port && device_drives(port, line.pin))
        check.fail("", "the line " + line_name(line.base, line.pin) +
                           " is driven by a device plugged into the port as well");
    if (line.board_to_port && device_reads(port, line.pin))
        check.fail("", "the line " + line_name(line.base, line.pin) +
                           ", which the board drives, is read by a device plugged into the port");
    if (line.port_to_board) {
        const bool board_wired =
            std::any_of(bench.jtag.board.wires.begin(), bench.jtag.board.wires.end(),
                        [&](const PinWire& board_wire) {
                            return board_wire.to.device == wire.board_pin.device &&
                                   board_wire.to.pin == wire.board_pin.pin;
                        });
        if (board_wired)
            check.fail("", "pin " + wire.board_pin.pin + " is driven by a board wire as well");
    }
    return line;
}

}  // namespace

std::vector<PortLineEnds> port_line_ends(const BenchModel& bench, ModelFaults* faults) {
    std::vector<PortLineEnds> lines;
    for (std::size_t i = 0; i < bench.port_line_wires.size(); ++i) {
        try {
            lines.push_back(wire_ends(bench, bench.port_line_wires[i], lines));
        } catch (const WireFault& fault) {
            if (!faults) continue;
            const std::string at = indexed("jtag.board.port_wires", i);
            for (const auto& [key, message] : fault.faults)
                faults->add(key.empty() ? at : member(at, key), message);
        }
    }
    return lines;
}

void check_port_line_wires(const BenchModel& bench, ModelFaults& faults) {
    port_line_ends(bench, &faults);
}

}  // namespace benchrig
