#include "sim/port_line_nets.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "bench/db25_pins.hpp"
#include "text/hex_text.hpp"
#include "sim/scan_board.hpp"
#include "sim/simulated_jtag_device.hpp"

namespace benchrig::sim {

namespace {

bool senses(CellFunction function) {
    return function == CellFunction::input || function == CellFunction::bidirectional;
}

bool drives(CellFunction function) {
    return function == CellFunction::output || function == CellFunction::bidirectional;
}

std::string line_name(unsigned int base, int pin) {
    return "port " + hex_text(base, 3) + " pin " + std::to_string(pin);
}

// The wire's two ends found in the models, and which way it drives.
class WireCheck {
  public:
    WireCheck(const BenchModel& bench, const PortLineWire& wire)
        : bench_(bench),
          wire_(wire),
          where_(wire.board_pin.device + " " + wire.board_pin.pin + " to " +
                 line_name(wire.port_address, wire.port_pin) + ": ") {}

    std::size_t device() const {
        const auto& chain = bench_.jtag.chain;
        const auto found = std::find_if(chain.begin(), chain.end(), [&](const auto& device) {
            return device.name == wire_.board_pin.device;
        });
        if (found == chain.end()) fail("the chain has no device '" + wire_.board_pin.device + "'");
        return static_cast<std::size_t>(found - chain.begin());
    }

    std::size_t cell(std::size_t device) const {
        const auto& boundary = bench_.jtag.chain[device].boundary;
        const auto found = std::find_if(boundary.begin(), boundary.end(), [&](const auto& cell) {
            return cell.function != CellFunction::control && cell.pin == wire_.board_pin.pin;
        });
        if (found == boundary.end()) fail("the device has no pin '" + wire_.board_pin.pin + "'");
        return static_cast<std::size_t>(found - boundary.begin());
    }

    const PortModel& port() const {
        const auto& ports = bench_.parallel_port.ports;
        const auto found = std::find_if(ports.begin(), ports.end(), [&](const PortModel& port) {
            return port.base_address == wire_.port_address;
        });
        if (found == ports.end()) fail("no parallel port at " + hex_text(wire_.port_address, 3));
        return *found;
    }

    const Db25Pin& line() const {
        if (wire_.port_pin < 1 || wire_.port_pin > db25_pin_count)
            fail("no DB-25 pin " + std::to_string(wire_.port_pin) + " (1 to 25)");
        const Db25Pin* signal = db25_pin(wire_.port_pin);
        if (signal == nullptr) fail("pin " + std::to_string(wire_.port_pin) + " is a ground pin");
        return *signal;
    }

    [[noreturn]] void fail(const std::string& why) const {
        throw std::invalid_argument("port-line wire " + where_ + why);
    }

  private:
    const BenchModel& bench_;
    const PortLineWire& wire_;
    std::string where_;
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
           (port.jtag_cable && (port.jtag_cable->tck_pin == pin || port.jtag_cable->tms_pin == pin ||
                                port.jtag_cable->tdi_pin == pin));
}

}  // namespace

PortLineNets::PortLineNets(const BenchModel& bench) {
    for (const PortLineWire& wire : bench.port_line_wires) {
        const WireCheck check(bench, wire);
        Line line;
        line.device = check.device();
        line.cell = check.cell(line.device);
        const PortModel& port = check.port();
        const Db25Pin& signal = check.line();
        line.base = wire.port_address;
        line.pin = wire.port_pin;
        const CellFunction function = bench.jtag.chain[line.device].boundary[line.cell].function;
        // The port drives its data lines (while they are outputs) and its
        // control lines, and reads its status lines (and data while inputs).
        line.port_to_board = senses(function) && signal.reg != PortRegister::status;
        line.board_to_port = drives(function) && signal.reg != PortRegister::control;
        if (!line.port_to_board && !line.board_to_port) {
            check.fail(signal.reg == PortRegister::status
                           ? "a board input on a status line, which nothing drives"
                           : "a board output on a control line, which the port cannot read");
        }

        for (const Line& other : lines_) {
            if (line.board_to_port && other.board_to_port && other.base == line.base &&
                other.pin == line.pin) {
                check.fail("the line is driven by a second board pin");
            }
            if (line.port_to_board && other.port_to_board && other.device == line.device &&
                other.cell == line.cell) {
                check.fail("the pin is driven by a second port line");
            }
        }
        if (line.board_to_port && device_drives(port, line.pin))
            check.fail("the line is driven by a device plugged into the port as well");
        if (line.board_to_port && device_reads(port, line.pin))
            check.fail("the line the board drives is read by a device plugged into the port");
        if (line.port_to_board) {
            const bool board_wired =
                std::any_of(bench.jtag.board.wires.begin(), bench.jtag.board.wires.end(),
                            [&](const PinWire& board_wire) {
                                return board_wire.to.device == wire.board_pin.device &&
                                       board_wire.to.pin == wire.board_pin.pin;
                            });
            if (board_wired) check.fail("the pin is driven by a board wire as well");
        }
        lines_.push_back(line);
    }
}

std::vector<int> PortLineNets::wired_pins(unsigned int base) const {
    std::vector<int> pins;
    for (const Line& line : lines_) {
        if (line.base == base && std::find(pins.begin(), pins.end(), line.pin) == pins.end())
            pins.push_back(line.pin);
    }
    return pins;
}

void PortLineNets::board_drives(const std::vector<SimulatedJtagDevice>& devices) {
    for (Line& line : lines_) line.from_board = devices.at(line.device).driven(line.cell);
}

void PortLineNets::port_drives(unsigned int base, int pin, std::optional<bool> level) {
    for (Line& line : lines_) {
        if (line.base == base && line.pin == pin) line.from_port = level;
    }
}

std::optional<bool> PortLineNets::into_board(std::size_t device, std::size_t cell) const {
    for (const Line& line : lines_) {
        if (!line.port_to_board || line.device != device || line.cell != cell) continue;
        if (line.from_port) return line.from_port;
        // While the port leaves the line to its inputs, a board pin wired to
        // the same line may drive it.
        return into_port(line.base, line.pin);
    }
    return std::nullopt;
}

std::optional<bool> PortLineNets::into_port(unsigned int base, int pin) const {
    for (const Line& line : lines_) {
        if (line.board_to_port && line.base == base && line.pin == pin) return line.from_board;
    }
    return std::nullopt;
}

void PortLineNets::tap_clock(bool tms, bool tdi) {
    if (tap_ != nullptr) tap_->clock(tms, tdi);
}

std::optional<bool> PortLineNets::tap_tdo() const {
    if (tap_ == nullptr) return std::nullopt;
    return tap_->tdo();
}

}  // namespace benchrig::sim
