#include "model/port_rules.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/db25_pins.hpp"
#include "text/hex_text.hpp"

namespace benchrig {

void check_port_addresses(const ParallelPortModel& model, ModelFaults& faults) {
    const auto& ports = model.ports;
    // Each base address with the first port at it, so that each port is
    // compared only with the few earlier ones near it.
    std::map<unsigned int, std::size_t> first_at;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const unsigned int base = ports[i].base_address;
        const std::string at = member(indexed("parallel_ports", i), "address");
        if (base > std::numeric_limits<unsigned int>::max() - (port_register_count - 1)) {
            faults.add(at, "port " + hex_text(base, 3) + " runs past I/O space");
            continue;
        }
        // The first earlier port whose registers meet this one's.
        std::optional<std::size_t> met;
        const unsigned int low = base < port_register_count ? 0 : base - (port_register_count - 1);
        for (auto near = first_at.lower_bound(low);
             near != first_at.end() && near->first <= base + (port_register_count - 1); ++near) {
            if (!met || near->second < *met) met = near->second;
        }
        first_at.emplace(base, i);
        if (!met) continue;
        const unsigned int other = ports[*met].base_address;
        const std::string other_at = member(indexed("parallel_ports", *met), "address");
        if (other == base) {
            faults.add(at, "duplicate port address " + hex_text(base, 3), other_at);
        } else {
            faults.add(at,
                       "the registers of ports " + hex_text(std::min(base, other), 3) + " and " +
                           hex_text(std::max(base, other), 3) + " overlap",
                       other_at);
        }
    }
}

void check_shift_register(const ShiftRegisterModel& model, const std::string& path,
                          ModelFaults& faults) {
    if (model.length < 1) {
        faults.add(member(path, "length"), "a shift register has at least one stage");
        return;
    }
    if (model.length > max_shift_register_length) {
        faults.add(member(path, "length"), "a shift register has at most " +
                                               std::to_string(max_shift_register_length) +
                                               " stages");
        return;
    }
    const std::string& initial = model.initial_contents;
    if (!initial.empty() && (initial.size() != static_cast<std::size_t>(model.length) ||
                             initial.find_first_not_of("01") != std::string::npos)) {
        faults.add(member(path, "contents"), "the contents are not " +
                                                 std::to_string(model.length) +
                                                 " characters 0 or 1, one per stage");
    }
}

namespace {

// Pins of one connector as its devices use them, gathered to check that
// the devices do not fight over a pin. Each fault goes under the path of
// the pin's key.
class ConnectorCheck {
  public:
    explicit ConnectorCheck(ModelFaults& faults) : faults_(faults) {}

    // A pin a device reads: the port must drive it.
    void device_input(int pin, const std::string& path) {
        const Db25Pin* signal = signal_pin(pin, path);
        if (signal == nullptr) return;
        if (signal->direction != PinDirection::output)
            faults_.add(path, "pin " + std::to_string(pin) + " is not driven by the port");
        inputs_.emplace_back(pin, path);
    }

    // A pin a device drives: the port must be able to read it.
    void device_output(int pin, const std::string& path) {
        const Db25Pin* signal = signal_pin(pin, path);
        if (signal == nullptr) return;
        if (signal->reg == PortRegister::control) {
            faults_.add(path, "pin " + std::to_string(pin) + " cannot be read by the port");
            return;
        }
        const auto other = find(outputs_, pin);
        if (other != outputs_.end()) {
            faults_.add(path, "a second device drives pin " + std::to_string(pin), other->second);
            return;
        }
        outputs_.emplace_back(pin, path);
    }

    // Called once every device is in: a driven pin may feed no device, so
    // no level depends on another device's output.
    void finish() const {
        for (const auto& [pin, path] : outputs_) {
            const auto reader = find(inputs_, pin);
            if (reader != inputs_.end()) {
                faults_.add(path,
                            "pin " + std::to_string(pin) + " is driven by a device and read by one",
                            reader->second);
            }
        }
    }

  private:
    using Uses = std::vector<std::pair<int, std::string>>;

    static Uses::const_iterator find(const Uses& uses, int pin) {
        return std::find_if(uses.begin(), uses.end(),
                            [&](const auto& use) { return use.first == pin; });
    }

    const Db25Pin* signal_pin(int pin, const std::string& path) const {
        const Db25Pin* signal = db25_pin(pin);
        if (signal == nullptr)
            faults_.add(path, "pin " + std::to_string(pin) + " is no signal pin (1 to 17)");
        return signal;
    }

    ModelFaults& faults_;
    Uses inputs_;
    Uses outputs_;
};

void check_connector(const PortModel& port, const std::string& path, ModelFaults& faults) {
    ConnectorCheck check(faults);
    for (std::size_t i = 0; i < port.shift_registers.size(); ++i) {
        const ShiftRegisterModel& shift = port.shift_registers[i];
        const std::string at = indexed(member(path, "shift_registers"), i);
        check_shift_register(shift, at, faults);
        check.device_input(shift.serial_in_pin, member(at, "serial_in"));
        check.device_input(shift.clock_pin, member(at, "clock"));
        check.device_output(shift.serial_out_pin, member(at, "serial_out"));
        if (shift.serial_in_pin == shift.clock_pin)
            faults.add(member(at, "clock"), "serial in and the clock are one pin");
    }
    for (std::size_t i = 0; i < port.loopback_wires.size(); ++i) {
        const LoopbackWire& wire = port.loopback_wires[i];
        const std::string at = indexed(member(path, "loopback"), i);
        check.device_input(wire.from_pin, member(at, "from"));
        check.device_output(wire.to_pin, member(at, "to"));
    }
    if (const auto& cable = port.jtag_cable) {
        const std::string at = member(path, "jtag_cable");
        check.device_input(cable->tck_pin, member(at, "tck"));
        check.device_input(cable->tms_pin, member(at, "tms"));
        check.device_input(cable->tdi_pin, member(at, "tdi"));
        check.device_output(cable->tdo_pin, member(at, "tdo"));
        if (cable->tms_pin == cable->tck_pin)
            faults.add(member(at, "tms"), "TMS and TCK are one pin");
        if (cable->tdi_pin == cable->tck_pin || cable->tdi_pin == cable->tms_pin)
            faults.add(member(at, "tdi"), "TDI shares a pin with TCK or TMS");
    }
    check.finish();
}

}  // namespace

void check_ports(const ParallelPortModel& model, ModelFaults& faults) {
    check_port_addresses(model, faults);
    for (std::size_t i = 0; i < model.ports.size(); ++i)
        check_connector(model.ports[i], indexed("parallel_ports", i), faults);
}

}  // namespace benchrig
