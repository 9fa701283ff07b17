#include "backends/gpib_resources/usbtmc/usbtmc_instrument.hpp"

#include <fcntl.h>
#include <linux/usb/tmc.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <utility>

#include "backends/gpib_resources/links/reply_framing.hpp"
#include "backends/gpib_resources/usbtmc/usbtmc_lookup.hpp"
#include "os/system_cause.hpp"

namespace benchrig::gpib_resources {

namespace {

// What one read() asks of the device (its TransferSize): the driver's own
// buffer size; a longer reply takes more reads.
constexpr std::size_t read_size = 4096;
// The status byte's Message AVailable bit: a reply is ready.
constexpr unsigned char status_mav = 0x10;
// The DEV_DEP_MSG_IN attribute of a transfer that ends its message.
constexpr std::uint8_t attribute_eom = 0x01;
// How often the status byte is asked while a short timeout runs.
constexpr auto status_poll_interval = std::chrono::milliseconds(1);

// One ioctl, again when a signal interrupts it: 0, or the errno.
int device_call(int fd, unsigned long request, void* argument = nullptr) {
    while (::ioctl(fd, request, argument) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

// The udev rule that gives the device to the plugdev group, for the
// device of `ids` (any usbtmc device without).
std::string udev_rule(const std::optional<std::pair<std::uint16_t, std::uint16_t>>& ids) {
    std::string rule = "SUBSYSTEM==\"usbmisc\", KERNEL==\"usbtmc*\", ";
    if (ids) {
        char attributes[96];
        std::snprintf(attributes, sizeof attributes,
                      "ATTRS{idVendor}==\"%04x\", ATTRS{idProduct}==\"%04x\", ", ids->first,
                      ids->second);
        rule += attributes;
    }
    return rule + "GROUP=\"plugdev\", MODE=\"0660\"";
}

}  // namespace

UsbtmcInstrument::UsbtmcInstrument(UsbtmcResource resource, UsbtmcPlaces places, LinkSetup setup)
    : resource_(std::move(resource)),
      places_(std::move(places)),
      setup_(std::move(setup)),
      notice_(setup_.where) {}

std::string UsbtmcInstrument::open_failure(const std::string& path, int error) const {
    switch (error) {
        case ENOENT:
            return "no such device " + path +
                   " (is the instrument plugged in and switched on, and the usbtmc driver "
                   "loaded?)";
        case EACCES:
        case EPERM: {
            std::optional<std::pair<std::uint16_t, std::uint16_t>> ids;
            if (resource_.device.empty()) {
                ids.emplace(resource_.vendor_id, resource_.product_id);
            } else {
                // A device given directly is found in sysfs by its name, when it is one of
                // the driver's.
                const std::string name = std::filesystem::path(path).filename().string();
                for (const ListedUsbtmc& listed :
                     listed_usbtmc_devices(places_.sysfs_root).devices) {
                    if (listed.name == name) ids.emplace(listed.vendor_id, listed.product_id);
                }
            }
            return "no permission to open " + path +
                   ": give the device to a group of the user's with a udev rule, a file "
                   "/etc/udev/rules.d/60-usbtmc.rules holding the line " +
                   udev_rule(ids) +
                   ", then run sudo udevadm control --reload-rules, sudo udevadm trigger and "
                   "sudo adduser $USER plugdev, and log in again";
        }
        case ENODEV:
        case ENXIO:
            return "no device behind " + path + " (it went away)";
        default:
            return "cannot open " + path + ": " + system_cause(error);
    }
}

std::optional<GpibTransfer> UsbtmcInstrument::connect() {
    if (fd_) return std::nullopt;
    std::string path = resource_.device;
    if (path.empty()) {
        const UsbtmcListing listing = listed_usbtmc_devices(places_.sysfs_root);
        const ListedUsbtmc* found = named_device(listing, resource_);
        if (!found) {
            return notice_.fault(Step::connect, BENCHRIG_E_UNREACHABLE,
                                 not_listed(listing, resource_, places_.sysfs_root));
        }
        path = places_.device_directory + "/" + found->name;
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return notice_.fault(Step::connect, BENCHRIG_E_UNREACHABLE, open_failure(path, error));
    }
    fd_.reset(fd);
    file_timeout_ms_ = -1;
    received_.clear();
    owed_ = false;
    // A device that cannot clear is used all the same; one that went away
    // meanwhile is not there.
    const int cleared = device_call(fd, USBTMC_IOCTL_CLEAR);
    if (cleared == ENODEV || cleared == ESHUTDOWN) {
        fd_.reset();
        return notice_.fault(Step::connect, BENCHRIG_E_UNREACHABLE,
                             "no device behind " + path + " (it went away)");
    }
    return std::nullopt;
}

int UsbtmcInstrument::apply_timeout(int timeout_ms) {
    std::uint32_t ms = static_cast<std::uint32_t>(std::max(timeout_ms, usbtmc_min_timeout_ms));
    if (static_cast<int>(ms) == file_timeout_ms_) return 0;
    if (const int error = device_call(fd_.get(), USBTMC_IOCTL_SET_TIMEOUT, &ms)) return error;
    file_timeout_ms_ = static_cast<int>(ms);
    return 0;
}

UsbtmcInstrument::Readiness UsbtmcInstrument::reply_ready(const Deadline& deadline) {
    while (true) {
        unsigned char status = 0;
        if (const int error = device_call(fd_.get(), USBTMC488_IOCTL_READ_STB, &status))
            return {false, error};
        if ((status & status_mav) != 0) return {true, 0};
        if (deadline.passed()) return {false, 0};
        std::this_thread::sleep_for(std::min<Deadline::clock::duration>(
            status_poll_interval, deadline.when() - Deadline::clock::now()));
    }
}

void UsbtmcInstrument::abandon_read() {
    owed_ = true;
    if (device_call(fd_.get(), USBTMC_IOCTL_ABORT_BULK_IN) == 0) return;
    if (device_call(fd_.get(), USBTMC_IOCTL_CLEAR) == 0) return;
    // Opened, and so cleared, again at the next call.
    fd_.reset();
}

GpibTransfer UsbtmcInstrument::gone(Step step, std::string_view doing) {
    fd_.reset();
    if (auto failed = connect()) return *failed;
    return notice_.fault(step, BENCHRIG_E_UNREACHABLE,
                         "the device went away during the " + std::string(doing) + " and is back");
}

GpibTransfer UsbtmcInstrument::stalled(Step step, std::string_view doing) {
    const int fd = fd_.get();
    // The halts first, since the device's clear reads from its Bulk-IN
    // endpoint, and the driver's clear ends by clearing the Bulk-OUT halt.
    int error = device_call(fd, USBTMC_IOCTL_CLEAR_IN_HALT);
    if (error == 0) error = device_call(fd, USBTMC_IOCTL_CLEAR_OUT_HALT);
    if (error == 0) error = device_call(fd, USBTMC_IOCTL_CLEAR);
    if (error == ENODEV || error == ESHUTDOWN) return gone(step, doing);
    received_.clear();
    owed_ = false;
    std::string cause = "the device stalled the " + std::string(doing) + " (broken pipe); ";
    if (error == 0) {
        cause += "its endpoints and the device were cleared";
    } else {
        // Opened, and cleared, again at the next call.
        fd_.reset();
        cause += "clearing it failed (" + system_cause(error) + "), so it is opened again";
    }
    return notice_.fault(step, BENCHRIG_E_NO_LISTENER, std::move(cause));
}

GpibTransfer UsbtmcInstrument::failed(Step step, int error, std::string_view doing) {
    switch (error) {
        case ENODEV:
        case ESHUTDOWN:
            return gone(step, doing);
        case EPIPE:
            return stalled(step, doing);
        default:
            // Opened, and cleared, again at the next call.
            fd_.reset();
            return notice_.fault(step, BENCHRIG_E_NO_LISTENER,
                                 std::string(doing) + " failed: " + system_cause(error));
    }
}

GpibTransfer UsbtmcInstrument::write(std::string_view message, int timeout_ms) {
    if (auto failed = connect()) return *failed;
    GpibTransfer transfer;
    if (message.empty()) return transfer;
    received_.clear();
    if (owed_) {
        if (const int error = device_call(fd_.get(), USBTMC_IOCTL_CLEAR))
            return failed(Step::write, error, "device clear");
        owed_ = false;
    }
    if (const int error = apply_timeout(timeout_ms))
        return failed(Step::write, error, "timeout setting");
    ssize_t sent = 0;
    do {
        sent = ::write(fd_.get(), message.data(), message.size());
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        const int error = errno;
        if (error != ETIMEDOUT) return failed(Step::write, error, "write");
        // Part of the message may be with the device: the next message
        // clears it first.
        owed_ = true;
        return notice_.fault(
            Step::write, BENCHRIG_E_TIMEOUT,
            "the instrument took no message within " + std::to_string(file_timeout_ms_) + " ms");
    }
    if (static_cast<std::size_t>(sent) != message.size()) {
        owed_ = true;
        return notice_.fault(Step::write, BENCHRIG_E_NO_LISTENER,
                             "the driver took " + std::to_string(sent) + " of the message's " +
                                 std::to_string(message.size()) + " bytes");
    }
    notice_.working(Step::write);
    transfer.result = static_cast<int>(message.size());
    return transfer;
}

GpibTransfer UsbtmcInstrument::read(std::size_t max_bytes, int timeout_ms) {
    if (auto failed = connect()) return *failed;
    const Deadline deadline = Deadline::after_ms(timeout_ms);
    bool ended = false;
    // The first read waits the timeout itself, so that the driver's is set
    // only when the GPIB timeout changes; a later one what is left of it.
    bool first = true;
    while (true) {
        if (auto reply = take_reply(received_, setup_.output_terminator, max_bytes, ended)) {
            owed_ = !reply->ends_reply;
            notice_.working(Step::read);
            GpibTransfer transfer;
            transfer.result = static_cast<int>(reply->bytes.size());
            transfer.data = std::move(reply->bytes);
            return transfer;
        }
        if (ended) {
            // An empty message.
            notice_.working(Step::read);
            return GpibTransfer{};
        }
        if (deadline.passed() && !received_.empty()) {
            owed_ = true;
            return timed_out_read();
        }
        // The driver's timeout bounds its wait for the status byte too.
        if (const int error = apply_timeout(first ? timeout_ms : deadline.remaining_ms()))
            return failed(Step::read, error, "timeout setting");
        first = false;
        // A read waits the driver's timeout at least: within a shorter one
        // it is made only once the status byte says the reply is ready. A
        // device without a status byte is read at the driver's shortest.
        if (timeout_ms < usbtmc_min_timeout_ms && received_.empty()) {
            const Readiness readiness = reply_ready(deadline);
            if (readiness.error == ENODEV || readiness.error == ESHUTDOWN)
                return gone(Step::read, "status byte read");
            if (readiness.error == 0 && !readiness.ready) {
                owed_ = true;
                return timed_out_read();
            }
        }
        char chunk[read_size];
        ssize_t got = 0;
        do {
            got = ::read(fd_.get(), chunk, sizeof chunk);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            const int error = errno;
            if (error != ETIMEDOUT) return failed(Step::read, error, "read");
            abandon_read();
            return timed_out_read();
        }
        received_.append(chunk, static_cast<std::size_t>(got));
        // A shorter transfer than asked for ends its message; a full one
        // may too, which the driver's attributes of it tell.
        ended = static_cast<std::size_t>(got) < sizeof chunk;
        if (!ended) {
            std::uint8_t attributes = 0;
            ended = device_call(fd_.get(), USBTMC_IOCTL_MSG_IN_ATTR, &attributes) == 0 &&
                    (attributes & attribute_eom) != 0;
        }
    }
}

GpibTransfer UsbtmcInstrument::serial_poll(int timeout_ms) {
    if (auto failed = connect()) return *failed;
    if (const int error = apply_timeout(timeout_ms))
        return failed(Step::read, error, "timeout setting");
    unsigned char status = 0;
    if (const int error = device_call(fd_.get(), USBTMC488_IOCTL_READ_STB, &status))
        return failed(Step::read, error, "status byte read");
    notice_.working(Step::read);
    GpibTransfer transfer;
    transfer.result = status;
    return transfer;
}

GpibTransfer UsbtmcInstrument::device_clear(int timeout_ms) {
    if (auto failed = connect()) return *failed;
    if (const int error = apply_timeout(timeout_ms))
        return failed(Step::write, error, "timeout setting");
    if (const int error = device_call(fd_.get(), USBTMC_IOCTL_CLEAR))
        return failed(Step::write, error, "device clear");
    // The device dropped its input and its reply: nothing of it is owed.
    received_.clear();
    owed_ = false;
    notice_.working(Step::write);
    return GpibTransfer{};
}

}  // namespace benchrig::gpib_resources
