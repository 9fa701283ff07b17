#include "sim/simulated_parallel_port.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "text/hex_text.hpp"

namespace benchrig::sim {

namespace {

constexpr unsigned int register_count = 3;

std::size_t index_of(int pin) { return static_cast<std::size_t>(pin); }

// Pins of one connector as its devices use them, gathered to check that
// the devices do not fight over a pin.
class ConnectorCheck {
  public:
    explicit ConnectorCheck(unsigned int base) : where_("port " + hex_text(base, 3) + ": ") {}

    // A pin a device reads: the port must drive it.
    void device_input(int pin, std::string_view use) {
        const Db25Pin& signal = signal_pin(pin, use);
        if (signal.direction != PinDirection::output)
            fail(std::string(use) + " pin " + std::to_string(pin) + " is not driven by the port");
        inputs_.push_back(pin);
    }

    // A pin a device drives: the port must be able to read it.
    void device_output(int pin, std::string_view use) {
        const Db25Pin& signal = signal_pin(pin, use);
        if (signal.reg == PortRegister::control)
            fail(std::string(use) + " pin " + std::to_string(pin) + " cannot be read by the port");
        if (std::find(outputs_.begin(), outputs_.end(), pin) != outputs_.end())
            fail("two devices drive pin " + std::to_string(pin));
        outputs_.push_back(pin);
    }

    void separate(int first, int second, std::string_view what) const {
        if (first == second) fail(std::string(what) + " share pin " + std::to_string(first));
    }

    // Called once every device is in: a driven pin may feed no device, so
    // no level depends on another device's output.
    void finish() const {
        for (const int pin : outputs_) {
            if (std::find(inputs_.begin(), inputs_.end(), pin) != inputs_.end())
                fail("pin " + std::to_string(pin) + " is driven by a device and read by one");
        }
    }

  private:
    const Db25Pin& signal_pin(int pin, std::string_view use) const {
        const Db25Pin* signal = db25_pin(pin);
        if (signal == nullptr)
            fail(std::string(use) + " pin " + std::to_string(pin) + " is no signal pin (1 to 17)");
        return *signal;
    }

    [[noreturn]] void fail(const std::string& why) const {
        throw std::invalid_argument(where_ + why);
    }

    std::string where_;
    std::vector<int> inputs_;
    std::vector<int> outputs_;
};

void check_connector(const PortModel& port) {
    ConnectorCheck check(port.base_address);
    for (const ShiftRegisterModel& shift : port.shift_registers) {
        check.device_input(shift.serial_in_pin, "shift register serial-in");
        check.device_input(shift.clock_pin, "shift register clock");
        check.device_output(shift.serial_out_pin, "shift register serial-out");
        check.separate(shift.serial_in_pin, shift.clock_pin, "shift register serial-in and clock");
    }
    for (const LoopbackWire& wire : port.loopback_wires) {
        check.device_input(wire.from_pin, "loopback from");
        check.device_output(wire.to_pin, "loopback to");
    }
    if (const auto& cable = port.jtag_cable) {
        check.device_input(cable->tck_pin, "JTAG cable TCK");
        check.device_input(cable->tms_pin, "JTAG cable TMS");
        check.device_input(cable->tdi_pin, "JTAG cable TDI");
        check.device_output(cable->tdo_pin, "JTAG cable TDO");
        check.separate(cable->tck_pin, cable->tms_pin, "JTAG cable TCK and TMS");
        check.separate(cable->tck_pin, cable->tdi_pin, "JTAG cable TCK and TDI");
        check.separate(cable->tms_pin, cable->tdi_pin, "JTAG cable TMS and TDI");
    }
    check.finish();
}

}  // namespace

SimulatedParallelPort::SimulatedParallelPort(const ParallelPortModel& model,
                                             std::shared_ptr<PortLineNets> nets)
    : nets_(std::move(nets)) {
    for (const PortModel& port : model.ports) {
        const unsigned int base = port.base_address;
        if (base > std::numeric_limits<unsigned int>::max() - (register_count - 1))
            throw std::invalid_argument("port " + hex_text(base, 3) + " runs past I/O space");
        for (const Port& other : ports_) {
            const unsigned int low = std::min(base, other.model.base_address);
            const unsigned int high = std::max(base, other.model.base_address);
            if (high - low < register_count) {
                throw std::invalid_argument("ports " + hex_text(low, 3) + " and " +
                                            hex_text(high, 3) + " overlap");
            }
        }
        check_connector(port);
        Port simulated{.model = port,
                       .shift_registers = {},
                       .nets = nets_.get(),
                       .wired_pins = nets_->wired_pins(base)};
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
        if (const auto tdo = nets->tap_tdo()) levels[index_of(cable->tdo_pin)] = *tdo;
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
    // TDI as this write leaves them.
    if (const auto& cable = model.jtag_cable) {
        const auto tck = index_of(cable->tck_pin);
        if (!before[tck] && after[tck])
            nets->tap_clock(after[index_of(cable->tms_pin)], after[index_of(cable->tdi_pin)]);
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
