#include "backends/ppdev/ppdev_ports.hpp"

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "bench/backend_fault.hpp"
#include "model/port_rules.hpp"
#include "text/hex_text.hpp"

namespace benchrig::ppdev {

namespace {

constexpr const char* backend_name = "ppdev";
// ppdev moves the control lines alone; bits 4 and 5 are kept by the back end.
constexpr auto kept_control_bits =
    static_cast<std::uint8_t>(control_used_bits & ~control_line_bits);
constexpr const char* consequence = "; its calls fail with BENCHRIG_E_UNREACHABLE (-13)";

// The system's text for `error`, lower-cased, as messages here are.
std::string reason(int error) {
    const char* text = strerrordesc_np(error);
    std::string shown = text != nullptr ? text : "error " + std::to_string(error);
    if (!shown.empty() && shown[0] >= 'A' && shown[0] <= 'Z') shown[0] = char(shown[0] - 'A' + 'a');
    return shown;
}

// An ioctl, taken up again when a signal interrupted it.
int device_ioctl(int fd, unsigned long request, void* argument) {
    int result = 0;
    do {
        result = ::ioctl(fd, request, argument);
    } while (result == -1 && errno == EINTR);
    return result;
}

}  // namespace

PpdevPorts::PpdevPorts(PortPlaces places) : places_(std::move(places)) {
    if (places_.listed.empty()) return;
    for (const ListedPort& listed : places_.listed)
        ports_.push_back(Port{.base = listed.base, .device = listed.device});
    listed_ = true;
}

PpdevPorts::~PpdevPorts() {
    for (Port& port : ports_) {
        if (port.fd) ::ioctl(port.fd.get(), PPRELEASE);
    }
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
        ports_.push_back(Port{.base = found.base,
                              .device = places_.device_directory + "/" + found.name,
                              .kernel_name = found.name});
    }
    return ports_;
}

PpdevPorts::Port* PpdevPorts::port_of(unsigned int address, PortRegister& reg) {
    for (Port& port : ports()) {
        if (address >= port.base && address - port.base < port_register_count) {
            reg = static_cast<PortRegister>(address - port.base);
            return &port;
        }
    }
    return nullptr;
}

PortAccess PpdevPorts::fail(Port& port, const std::string& cause) {
    const std::string where =
        "port " + hex_text(port.base, 3) + (port.device.empty() ? "" : " (" + port.device + ")");
    backend_fault_line(Family::parallel_ports, backend_name, where + ": " + cause + consequence);
    port.fd.reset();
    port.failure = PortAccess{BENCHRIG_E_UNREACHABLE, cause};
    return *port.failure;
}

std::optional<PortAccess> PpdevPorts::reach(Port& port) {
    if (port.failure) return port.failure;
    if (port.fd) return std::nullopt;
    return open_and_claim(port);
}

std::optional<PortAccess> PpdevPorts::open_and_claim(Port& port) {
    if (port.device.empty()) {
        // Found by its base address in the kernel's list.
        const KernelPortList list = kernel_ports(places_.parport_root);
        const KernelPort* found = kernel_port_at(list, port.base);
        if (found == nullptr) {
            return fail(port, "the kernel lists no parallel port at " + hex_text(port.base, 3) +
                                  " in " + places_.parport_root + " (it lists " +
                                  (list.failure.empty() ? listed_ports_text(list) : list.failure) +
                                  "); give the port's device in the bench file (device:)");
        }
        port.device = places_.device_directory + "/" + found->name;
        port.kernel_name = found->name;
    }
    // A claim of a port another holds waits in the kernel until it is free;
    // the kernel's list says who holds it, so a program that keeps it is
    // told of rather than waited for.
    if (!port.kernel_name.empty()) {
        const auto active = active_device(places_.parport_root, port.kernel_name);
        if (active && !active->empty() && *active != "none")
            return fail(port, "claimed by another program (the kernel names " + *active +
                                  " as its holder)");
    }
    const int fd = ::open(port.device.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        switch (error) {
            case ENOENT:
                return fail(port, "no such device (is the ppdev module loaded?)");
            case EACCES:
            case EPERM:
                return fail(port,
                            "no permission to open it; add the user to the lp group "
                            "(sudo adduser $USER lp) and log in again");
            case ENXIO:
            case ENODEV:
                return fail(port, "no port behind the device (" + reason(error) + ")");
            default:
                return fail(port, "cannot open it (" + reason(error) + ")");
        }
    }
    port.fd.reset(fd);
    if (device_ioctl(fd, PPCLAIM, nullptr) != 0) {
        const int error = errno;
        if (error == EBUSY)
            return fail(port, "claimed by another program (PPCLAIM: " + reason(error) + ")");
        if (error == ENOTTY || error == EINVAL)
            return fail(port, "it is no ppdev device (PPCLAIM: " + reason(error) + ")");
        return fail(port, "cannot claim it (PPCLAIM: " + reason(error) + ")");
    }
    // The kernel tells no program the data pins' direction: set it, so
    // that the kept bit 5 is true, to outputs as after power-on.
    int forward = 0;
    if (auto failed = control(port, PPDATADIR, &forward, "PPDATADIR")) return failed;
    port.kept_control = 0;
    return std::nullopt;
}

std::optional<PortAccess> PpdevPorts::control(Port& port, unsigned long request, void* argument,
                                              const char* name) {
    if (device_ioctl(port.fd.get(), request, argument) == 0) return std::nullopt;
    const int error = errno;
    return fail(port, std::string("went away (") + name + ": " + reason(error) + ")");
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
            return {(value & control_line_bits) | port->kept_control, {}};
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
        return {BENCHRIG_OK, {}};
    }
    const auto kept = static_cast<std::uint8_t>(value & kept_control_bits);
    // The direction first: a device clocked by a control line in the same
    // write then sees the data pins as they are after it, as it would if
    // both changed at once.
    if (((kept ^ port->kept_control) & control_data_input) != 0) {
        int reverse = (kept & control_data_input) != 0 ? 1 : 0;
        if (auto failed = control(*port, PPDATADIR, &reverse, "PPDATADIR"))
            return std::move(*failed);
    }
    port->kept_control = kept;
    byte = static_cast<unsigned char>(value & control_line_bits);
    if (auto failed = control(*port, PPWCONTROL, &byte, "PPWCONTROL")) return std::move(*failed);
    return {BENCHRIG_OK, {}};
}

}  // namespace benchrig::ppdev
