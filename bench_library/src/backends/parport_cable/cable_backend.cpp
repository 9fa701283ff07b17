#include "backends/parport_cable/cable_backend.hpp"

#include <memory>
#include <string>

#include "backends/parport_cable/cable_chain.hpp"
#include "backends/ppdev/ppdev_device.hpp"

namespace benchrig::parport_cable {

namespace {

// The parallel-port family runs on ppdev too: the two share the ports'
// devices, found in one place.
const BackendSettings* ppdev_ports(const BenchModel& model) {
    const BackendChoice& ports = model.backend(Family::parallel_ports);
    return ports.present && ports.name == ppdev::backend.name ? &ports.settings : nullptr;
}

// The bench's port at `base`, or null.
const PortModel* bench_port(const BenchModel& model, unsigned int base) {
    for (const PortModel& port : model.parallel_port.ports) {
        if (port.base_address == base) return &port;
    }
    return nullptr;
}

ppdev::PortDirectories directories_of(const BackendSettings& settings) {
    ppdev::PortDirectories directories;
    if (const auto* root = settings.text("parport_root")) directories.parport_root = *root;
    if (const auto* dir = settings.text("device_directory")) directories.device_directory = *dir;
    return directories;
}

// The cable's lines against what the bench file says is plugged into the
// port (`jtag_cable`), which must be the same cable.
void check_plugged(const CableWiring& wiring, const JtagCableModel& plugged,
                   const std::string& path, ModelFaults& faults) {
    if (!plugged.cable.empty()) {
        if (plugged.cable != wiring.name)
            faults.add(member(path, "cable"), "the port holds the " + plugged.cable +
                                                  " cable, and the chain runs on the " +
                                                  std::string(wiring.name) + " cable");
        return;
    }
    const struct {
        const char* key;
        int bench_pin;
        int cable_pin;
    } lines[] = {{"tck", plugged.tck_pin, wiring.tck.pin},
                 {"tms", plugged.tms_pin, wiring.tms.pin},
                 {"tdi", plugged.tdi_pin, wiring.tdi.pin},
                 {"tdo", plugged.tdo_pin, wiring.tdo.pin}};
    for (const auto& line : lines) {
        if (line.bench_pin == line.cable_pin) continue;
        faults.add(member(path, line.key),
                   "the " + std::string(wiring.name) + " cable has " + line.key + " on pin " +
                       std::to_string(line.cable_pin) + ", not " + std::to_string(line.bench_pin));
    }
}

}  // namespace

void check(const BenchModel& model, const BackendSettings& settings, ModelFaults& faults) {
    const std::string* cable = settings.text("cable");
    const CableWiring* wiring = cable != nullptr ? find_cable(*cable) : nullptr;
    if (cable == nullptr)
        faults.add(settings.path_of("cable"),
                   "name the cable on the port: one of " + cable_names());
    else if (wiring == nullptr)
        faults.add(settings.path_of("cable"),
                   "no cable called " + *cable + " (there are: " + cable_names() + ")");
    const auto address = settings.integer("address");
    if (!address && !settings.has("device"))
        faults.add(settings.path_of("address"),
                   "name the cable's port: address (its base address, 0x378) or device "
                   "(/dev/parport0)");
    if (address && (*address < 1 || *address > 0xFFFF))
        faults.add(settings.path_of("address"), "a port address from 0x1 to 0xFFFF");
    for (std::string_view key : {"device", "parport_root", "device_directory"}) {
        const std::string* path = settings.text(key);
        if (path != nullptr && path->empty()) faults.add(settings.path_of(key), "an empty path");
    }
    if (ppdev_ports(model) != nullptr) {
        for (std::string_view key : {"parport_root", "device_directory"}) {
            if (settings.has(key))
                faults.add(settings.path_of(key),
                           "the parallel ports run on ppdev too and share their devices with "
                           "the cable: give this under backends.parallel_ports");
        }
    }
    // The chain, its board and the wires between the families follow the
    // model's rules, which check_bench checks for every back end.
    if (wiring == nullptr || !address) return;
    for (std::size_t i = 0; i < model.parallel_port.ports.size(); ++i) {
        const PortModel& port = model.parallel_port.ports[i];
        if (port.base_address == static_cast<unsigned int>(*address) && port.jtag_cable)
            check_plugged(*wiring, *port.jtag_cable,
                          member(indexed("parallel_ports", i), "jtag_cable"), faults);
    }
}

void build(const BenchModel& model, const BackendSettings& settings, BenchAssembly& assembly) {
    CableSettings cable{.wiring = find_cable(*settings.text("cable"))};
    if (const auto address = settings.integer("address")) {
        cable.location.base = static_cast<unsigned int>(*address);
        if (const PortModel* port = bench_port(model, cable.location.base))
            cable.location.device = port->device;
    }
    if (const auto* device = settings.text("device")) cable.location.device = *device;
    const BackendSettings* ports = ppdev_ports(model);
    cable.directories = directories_of(ports != nullptr ? *ports : settings);
    // The lock of the bench's ppdev devices, which a parallel-port family
    // on ppdev takes too: a call waits only on port accesses, never long.
    auto devices = ppdev::bench_devices(assembly);
    assembly.bench.jtag.mutex = devices->mutex();
    assembly.bench.jtag.backend =
        std::make_unique<CableChain>(model.jtag, std::move(cable), std::move(devices));
}

}  // namespace benchrig::parport_cable
