// One parallel port's ppdev device (/dev/parportN), the one place that opens
// and claims a port and moves its registers with the ppdev ioctls. The
// parallel-port family's ppdev back end and a JTAG cable on a port both
// reach their port through it; when both name the same device they share
// one object, so the port is opened and claimed once and each sees what the
// other wrote (PpdevDevices, below).
//
// A device that cannot be reached (no device, no permission, claimed by
// another program, one that went away) keeps its cause: every later use
// gets it, and the user that meets it says so once on stderr in its own
// family's words.
#ifndef BENCHRIG_BACKENDS_PPDEV_PPDEV_DEVICE_HPP
#define BENCHRIG_BACKENDS_PPDEV_PPDEV_DEVICE_HPP

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "os/fork_safe_mutex.hpp"
#include "os/unique_fd.hpp"

namespace benchrig::ppdev {

inline constexpr const char* default_parport_root = "/proc/sys/dev/parport";
inline constexpr const char* default_device_directory = "/dev";

// Where the kernel lists its ports and where their devices are.
struct PortDirectories {
    std::string parport_root = default_parport_root;
    std::string device_directory = default_device_directory;
};

// A port as a bench names it: its base address, and its device once known
// (empty: the device of the kernel's port at that base address).
struct PortLocation {
    unsigned int base = 0;
    std::string device{};
    std::string kernel_name{};  // parportN, when the kernel's list gave the device
};

// Fills in the device of the kernel's port at `location.base` when the
// location names none; the cause when the kernel lists no port there.
std::optional<std::string> locate(PortLocation& location, const PortDirectories& directories);

// "port 0x378 (/dev/parport0)".
std::string port_text(const PortLocation& location);

class PpdevDevice {
  public:
    explicit PpdevDevice(std::string path) : path_(std::move(path)) {}
    // Releases the claim and closes the device.
    ~PpdevDevice();
    PpdevDevice(const PpdevDevice&) = delete;
    PpdevDevice& operator=(const PpdevDevice&) = delete;

    const std::string& path() const { return path_; }

    // The device open and claimed, with its data pins driven; null then, else
    // the cause, the same for every later call. `location` says which
    // kernel's port it is, whose holder the kernel's list names.
    const std::string* reach(const PortLocation& location, const PortDirectories& directories);
    // One ioctl on the claimed device. A failure means the device went away:
    // false, and the device is unreachable from then on.
    bool call(unsigned long request, void* argument, const char* name);
    // Why the device cannot be used; empty while it can.
    const std::string& failure() const { return failure_; }

    // Control bits 4 and 5, which ppdev keeps for no program: the data pins'
    // direction (set with PPDATADIR) and the interrupt enable, read back.
    std::uint8_t kept_control = 0;
    // The data register as last written through this object, once known.
    std::optional<std::uint8_t> data_latch{};

    // In a child process: the claim is the parent's. Closes this copy of the
    // descriptor with close() alone, no PPRELEASE.
    void close_after_fork() noexcept { fd_.reset(); }

  private:
    std::optional<std::string> open_and_claim(const PortLocation& location,
                                              const PortDirectories& directories);
    void fail(std::string cause);

    std::string path_;
    UniqueFd fd_{};
    bool tried_ = false;
    std::string failure_{};
};

// The ppdev devices of one bench by path, so that the parallel-port family
// and a JTAG cable that name the same port share one device; with the lock
// that the families using them share, since one's writes move the other's
// lines.
class PpdevDevices {
  public:
    std::shared_ptr<PpdevDevice> device(const std::string& path);
    const std::shared_ptr<ForkSafeMutex>& mutex() const { return mutex_; }

  private:
    std::map<std::string, std::shared_ptr<PpdevDevice>, std::less<>> devices_;
    std::shared_ptr<ForkSafeMutex> mutex_ = std::make_shared<ForkSafeMutex>();
};

}  // namespace benchrig::ppdev

#endif
