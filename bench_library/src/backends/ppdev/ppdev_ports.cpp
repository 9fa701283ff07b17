#include "backends/ppdev/ppdev_ports.hpp"

#include <linux/ppdev.h>
#include <sys/ioctl.h>

#include <utility>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "bench/backend_fault.hpp"
#include "model/port_rules.hpp"

namespace benchrig::ppdev {

namespace {

constexpr const char* backend_name = "ppdev";
// ppdev moves the control lines alone; bits 4 and 5 are kept by the back end.
constexpr auto kept_control_bits =
    static_cast<std::uint8_t>(control_used_bits & ~control_line_bits);
constexpr const char* consequence = "; its calls fail with BENCHRIG_E_UNREACHABLE (-13)";

}  // namespace

PpdevPorts::PpdevPorts(PortPlaces places, std::shared_ptr<PpdevDevices> devices)
    : places_(std::move(places)), devices_(std::move(devices)) {
    if (places_.listed.empty()) return;
    for (const ListedPort& listed : places_.listed)
        ports_.push_back(Port{.location = {.base = listed.base, .device = listed.device}});
    listed_ = true;
}

std::vector<PpdevPorts::Port>& PpdevPorts::ports() {
    if (listed_) return ports_;
    listed_ = true;
    const KernelPortList list = kernel_ports(places_.parport_root);
    if (!list.failure.empty() || list.ports.empty()) {
        backend_fault_line(Family::parallel_ports, backend_name,
                           "the kernel lists no parallel port in " + places_.parport_root + " (" +
                               (list.failure.empty() ? "it is empty" : list.failure) +
                               "; is a parallel-port driver such as parport_pc loaded?); every "
                               "port address fails with BENCHRIG_E_BAD_ADDRESS (-4)");
    }
    for (const KernelPort& found : list.ports) {
        ports_.push_back(Port{.location = {.base = found.base,
                                           .device = places_.device_directory + "/" + found.name,
                                           .kernel_name = found.name}});
    }
    return ports_;
}

PpdevPorts::Port* PpdevPorts::port_of(unsigned int address, PortRegister& reg) {
    for (Port& port : ports()) {
        const unsigned int base = port.location.base;
        if (address >= base && address - base < port_register_count) {
            reg = static_cast<PortRegister>(address - base);
            return &port;
        }
    }
    return nullptr;
}

PortAccess PpdevPorts::fail(Port& port, const std::string& cause) {
    backend_fault_line(Family::parallel_ports, backend_name,
                       port_text(port.location) + ": " + cause + consequence);
    port.failure = PortAccess{BENCHRIG_E_UNREACHABLE, cause};
    return *port.failure;
}

std::optional<PortAccess> PpdevPorts::reach(Port& port) {
    if (port.failure) return port.failure;
    if (!port.device) {
        if (auto cause = locate(port.location, places_)) return fail(port, *cause);
        port.device = devices_->device(port.location.device);
    }
    // A device another user (a JTAG cable on the port) found unreachable is
    // told of here too, once.
    if (const std::string* cause = port.device->reach(port.location, places_))
        return fail(port, *cause);
    return std::nullopt;
}

std::optional<PortAccess> PpdevPorts::control(Port& port, unsigned long request, void* argument,
                                              const char* name) {
    if (port.device->call(request, argument, name)) return std::nullopt;
    return fail(port, port.device->failure());
}

PortAccess PpdevPorts::read(unsigned int address) {
    PortRegister reg = PortRegister::data;
    Port* port = port_of(address, reg);
    if (port == nullptr) return {BENCHRIG_E_BAD_ADDRESS, "no port there"};
    if (auto failed = reach(*port)) return std::move(*failed);
    unsigned char value = 0;
    switch (reg) {
        case PortRegister::data:
            if (auto failed = control(*port, PPRDATA, &value, "PPRDATA")) return std::move(*failed);
            return {value, {}};
        case PortRegister::status:
            if (auto failed = control(*port, PPRSTATUS, &value, "PPRSTATUS"))
                return std::move(*failed);
            // Reserved bits read 0, whatever the chip shows there.
            return {value & status_used_bits, {}};
        case PortRegister::control:
            if (auto failed = control(*port, PPRCONTROL, &value, "PPRCONTROL"))
                return std::move(*failed);
            return {(value & control_line_bits) | port->device->kept_control, {}};
    }
    return {BENCHRIG_E_INTERNAL, "no such register"};
}

PortAccess PpdevPorts::write(unsigned int address, std::uint8_t value) {
    PortRegister reg = PortRegister::data;
    Port* port = port_of(address, reg);
    if (port == nullptr) return {BENCHRIG_E_BAD_ADDRESS, "no port there"};
    if (reg == PortRegister::status)
        return {BENCHRIG_E_BAD_ADDRESS, "status register is read-only"};
    if (auto failed = reach(*port)) return std::move(*failed);
    unsigned char byte = value;
    if (reg == PortRegister::data) {
        if (auto failed = control(*port, PPWDATA, &byte, "PPWDATA")) return std::move(*failed);
        port->device->data_latch = byte;
        return {BENCHRIG_OK, {}};
    }
    const auto kept = static_cast<std::uint8_t>(value & kept_control_bits);
    // The direction first: a device clocked by a control line in the same
    // write then sees the data pins as they are after it, as it would if
    // both changed at once.
    if (((kept ^ port->device->kept_control) & control_data_input) != 0) {
        int reverse = (kept & control_data_input) != 0 ? 1 : 0;
        if (auto failed = control(*port, PPDATADIR, &reverse, "PPDATADIR"))
            return std::move(*failed);
    }
    port->device->kept_control = kept;
    byte = static_cast<unsigned char>(value & control_line_bits);
    if (auto failed = control(*port, PPWCONTROL, &byte, "PPWCONTROL")) return std::move(*failed);
    return {BENCHRIG_OK, {}};
}

}  // namespace benchrig::ppdev
