#include "backends/ppdev/ppdev_device.hpp"

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "backends/ppdev/kernel_port_list.hpp"
#include "text/hex_text.hpp"

namespace benchrig::ppdev {

namespace {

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

std::optional<std::string> locate(PortLocation& location, const PortDirectories& directories) {
    if (!location.device.empty()) return std::nullopt;
    const KernelPortList list = kernel_ports(directories.parport_root);
    const KernelPort* found = kernel_port_at(list, location.base);
    if (found == nullptr) {
        return "the kernel lists no parallel port at " + hex_text(location.base, 3) + " in " +
               directories.parport_root + " (it lists " +
               (list.failure.empty() ? listed_ports_text(list) : list.failure) +
               "); give the port's device in the bench file (device:)";
    }
    location.device = directories.device_directory + "/" + found->name;
    location.kernel_name = found->name;
    return std::nullopt;
}

std::string port_text(const PortLocation& location) {
    return "port " + hex_text(location.base, 3) +
           (location.device.empty() ? "" : " (" + location.device + ")");
}

PpdevDevice::~PpdevDevice() {
    if (fd_) ::ioctl(fd_.get(), PPRELEASE);
}

void PpdevDevice::fail(std::string cause) {
    fd_.reset();
    failure_ = std::move(cause);
}

const std::string* PpdevDevice::reach(const PortLocation& location,
                                      const PortDirectories& directories) {
    if (!tried_) {
        tried_ = true;
        if (auto cause = open_and_claim(location, directories)) fail(std::move(*cause));
    }
    return failure_.empty() ? nullptr : &failure_;
}

std::optional<std::string> PpdevDevice::open_and_claim(const PortLocation& location,
                                                       const PortDirectories& directories) {
    // A claim of a port another holds waits in the kernel until it is free;
    // the kernel's list says who holds it, so a program that keeps it is
    // told of rather than waited for.
    if (!location.kernel_name.empty()) {
        const auto active = active_device(directories.parport_root, location.kernel_name);
        if (active && !active->empty() && *active != "none")
            return "claimed by another program (the kernel names " + *active + " as its holder)";
    }
    const int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        switch (error) {
            case ENOENT:
                return "no such device (is the ppdev module loaded?)";
            case EACCES:
            case EPERM:
                return "no permission to open it; add the user to the lp group "
                       "(sudo adduser $USER lp) and log in again";
            case ENXIO:
            case ENODEV:
                return "no port behind the device (" + reason(error) + ")";
            default:
                return "cannot open it (" + reason(error) + ")";
        }
    }
    fd_.reset(fd);
    if (device_ioctl(fd, PPCLAIM, nullptr) != 0) {
        const int error = errno;
        if (error == EBUSY) return "claimed by another program (PPCLAIM: " + reason(error) + ")";
        if (error == ENOTTY || error == EINVAL)
            return "it is no ppdev device (PPCLAIM: " + reason(error) + ")";
        return "cannot claim it (PPCLAIM: " + reason(error) + ")";
    }
    // The kernel tells no program the data pins' direction: set it, so
    // that the kept bit 5 is true, to outputs as after power-on.
    int forward = 0;
    if (!call(PPDATADIR, &forward, "PPDATADIR")) return failure_;
    kept_control = 0;
    return std::nullopt;
}

bool PpdevDevice::call(unsigned long request, void* argument, const char* name) {
    if (device_ioctl(fd_.get(), request, argument) == 0) return true;
    const int error = errno;
    fail(std::string("went away (") + name + ": " + reason(error) + ")");
    return false;
}

std::shared_ptr<PpdevDevice> PpdevDevices::device(const std::string& path) {
    // "/dev//parport0" and "/dev/parport0" are one device.
    const std::string key = std::filesystem::path(path).lexically_normal().string();
    std::shared_ptr<PpdevDevice>& slot = devices_[key];
    if (!slot) slot = std::make_shared<PpdevDevice>(path);
    return slot;
}

}  // namespace benchrig::ppdev
