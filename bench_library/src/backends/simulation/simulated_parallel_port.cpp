#include "backends/simulation/simulated_parallel_port.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "model/port_rules.hpp"
#include "text/hex_text.hpp"

namespace benchrig::sim {

namespace {

constexpr unsigned int register_count = port_register_count;

std::size_t index_of(int pin) { return static_cast<std::size_t>(pin); }

}  // namespace

SimulatedParallelPort::SimulatedParallelPort(const ParallelPortModel& model,
                                             std::shared_ptr<PortLineNets> nets)
    : nets_(std::move(nets)) {
    for (const PortModel& port : checked(model, check_ports).ports) {
        Port simulated{.model = port,
                       .shift_registers = {},
                       .nets = nets_.get(),
                       .wired_pins = nets_->wired_pins(port.base_address)};
        for (const ShiftRegisterModel& shift : port.shift_registers)
            simulated.shift_registers.emplace_back(shift);
        simulated.drive_wires();
        ports_.push_back(std::move(simulated));
    }
}

bool SimulatedParallelPort::Port::drives(const Db25Pin& pin) const {
    if (pin.reg == PortRegister::control) return true;
    return pin.reg == PortRegister::data && (control & control_data_input) == 0;
}

PinLevels SimulatedParallelPort::Port::levels() const {
    PinLevels levels{};
    for (const Db25Pin& pin : db25_signal_pins()) {
        if (!drives(pin))
            levels[index_of(pin.pin)] = model.inputs_pulled_up;
        else if (pin.reg == PortRegister::control)
            levels[index_of(pin.pin)] = pin_level(pin, control);
        else
            levels[index_of(pin.pin)] = pin_level(pin, data);
    }
    // A board pin wired to a line the port does not drive sets it; the
    // nets make sure no device of the port drives or reads such a line.
    for (const int wired : wired_pins) {
        if (drives(*db25_pin(wired))) continue;
        if (const auto from_board = nets->into_port(model.base_address, wired))
            levels[index_of(wired)] = *from_board;
    }
    // The port's drivers win over a device on the same pin. Devices read no
    // device's output (the model is checked for that), so one pass settles it.
    for (const SimulatedShiftRegister& shift : shift_registers) {
        const int out = shift.model().serial_out_pin;
        if (!drives(*db25_pin(out))) levels[index_of(out)] = shift.serial_out();
    }
    for (const LoopbackWire& wire : model.loopback_wires) {
        if (!drives(*db25_pin(wire.to_pin)))
            levels[index_of(wire.to_pin)] = levels[index_of(wire.from_pin)];
    }
    if (const auto& cable = model.jtag_cable; cable && !drives(*db25_pin(cable->tdo_pin))) {
        if (const auto tdo = nets->tap_tdo())
            levels[index_of(cable->tdo_pin)] = *tdo != cable->tdo_inverted;
    }
    return levels;
}

std::uint8_t SimulatedParallelPort::Port::read(PortRegister reg) const {
    if (reg == PortRegister::control) return control;
    if (reg == PortRegister::data && (control & control_data_input) == 0) return data;
    // Status, and data while its pins are inputs: what the pins show.
    const PinLevels pins = levels();
    std::uint8_t value = 0;
    for (const Db25Pin& pin : db25_signal_pins()) {
        if (pin.reg == reg) value = with_pin_level(pin, value, pins[index_of(pin.pin)]);
    }
    return value;
}

void SimulatedParallelPort::Port::write(PortRegister reg, std::uint8_t value) {
    const PinLevels before = levels();
    if (reg == PortRegister::data) data = value;
    if (reg == PortRegister::control) control = value & control_used_bits;
    const PinLevels after = levels();
    for (SimulatedShiftRegister& shift : shift_registers) shift.see(before, after);
    // A cable clocks the chain on the rising edge of its TCK, with TMS and
    // TDI as this write leaves them, each through the cable's inversion.
    if (const auto& cable = model.jtag_cable) {
        const auto tck = index_of(cable->tck_pin);
        if (before[tck] == cable->tck_inverted && after[tck] != cable->tck_inverted)
            nets->tap_clock(after[index_of(cable->tms_pin)] != cable->tms_inverted,
                            after[index_of(cable->tdi_pin)] != cable->tdi_inverted);
    }
    drive_wires();
}

void SimulatedParallelPort::Port::drive_wires() const {
    for (const int wired : wired_pins) {
        const Db25Pin& pin = *db25_pin(wired);
        std::optional<bool> level;
        if (drives(pin)) level = pin_level(pin, pin.reg == PortRegister::control ? control : data);
        nets->port_drives(model.base_address, wired, level);
    }
}

std::optional<SimulatedParallelPort::Location> SimulatedParallelPort::locate(unsigned int address) {
    for (Port& port : ports_) {
        const unsigned int base = port.model.base_address;
        if (address >= base && address - base < register_count)
            return Location{&port, static_cast<PortRegister>(address - base)};
    }
    return std::nullopt;
}

PortAccess SimulatedParallelPort::read(unsigned int address) {
    const auto location = locate(address);
    if (!location) return {BENCHRIG_E_BAD_ADDRESS, "no port there"};
    return {location->port->read(location->reg), {}};
}

PortAccess SimulatedParallelPort::write(unsigned int address, std::uint8_t value) {
    const auto location = locate(address);
    if (!location) return {BENCHRIG_E_BAD_ADDRESS, "no port there"};
    if (location->reg == PortRegister::status)
        return {BENCHRIG_E_BAD_ADDRESS, "status register is read-only"};
    location->port->write(location->reg, value);
    return {BENCHRIG_OK, {}};
}

const SimulatedParallelPort::Port& SimulatedParallelPort::port_at(unsigned int base_address) const {
    for (const Port& port : ports_) {
        if (port.model.base_address == base_address) return port;
    }
    throw std::out_of_range("no simulated port at " + hex_text(base_address, 3));
}

PinLevels SimulatedParallelPort::pin_levels(unsigned int base_address) const {
    return port_at(base_address).levels();
}

std::string SimulatedParallelPort::shift_register_contents(unsigned int base_address,
                                                           std::size_t index) const {
    return port_at(base_address).shift_registers.at(index).contents();
}

}  // namespace benchrig::sim
