#include <string>
#include <utility>

#include "bench_file/bench_reader.hpp"
#include "model/parport_cables.hpp"

namespace benchrig {

std::optional<JtagCableModel> BenchReader::jtag_cable(const Mapping& m) {
    const Mapping c(d_, m.node("jtag_cable"), m.path("jtag_cable"),
                    {"cable", "tck", "tms", "tdi", "tdo"});
    JtagCableModel cable;
    std::string name;
    if (!c.has("cable")) {
        c.read("tck", cable.tck_pin, true);
        c.read("tms", cable.tms_pin, true);
        c.read("tdi", cable.tdi_pin, true);
        c.read("tdo", cable.tdo_pin, true);
        return cable;
    }
    for (std::string_view pin : {"tck", "tms", "tdi", "tdo"}) {
        if (c.has(pin)) c.error(pin, "the cable's own pin: give the cable or its pins");
    }
    if (!c.read("cable", name)) return std::nullopt;
    const CableWiring* wiring = find_cable(name);
    if (wiring == nullptr) {
        c.error("cable", "no cable called " + name + " (there are: " + cable_names() + ")");
        return std::nullopt;
    }
    return plugged_cable(*wiring);
}

PortModel BenchReader::port(const YAML::Node& node, const std::string& path) {
    const Mapping m(
        d_, node, path,
        {"address", "pulled_up", "shift_registers", "loopback", "jtag_cable", "device"});
    PortModel port;
    m.read("address", port.base_address, true);
    m.read("pulled_up", port.inputs_pulled_up);
    m.each("shift_registers", [&](const YAML::Node& item, const std::string& item_path) {
        const Mapping s(d_, item, item_path,
                        {"length", "serial_in", "clock", "serial_out", "contents"});
        ShiftRegisterModel shift;
        s.read("length", shift.length);
        s.read("serial_in", shift.serial_in_pin, true);
        s.read("clock", shift.clock_pin, true);
        s.read("serial_out", shift.serial_out_pin, true);
        s.read("contents", shift.initial_contents);
        port.shift_registers.push_back(std::move(shift));
    });
    m.each("loopback", [&](const YAML::Node& item, const std::string& item_path) {
        const Mapping w(d_, item, item_path, {"from", "to"});
        LoopbackWire wire;
        w.read("from", wire.from_pin, true);
        w.read("to", wire.to_pin, true);
        port.loopback_wires.push_back(wire);
    });
    if (m.has("jtag_cable")) port.jtag_cable = jtag_cable(m);
    m.read("device", port.device);
    return port;
}

}  // namespace benchrig
