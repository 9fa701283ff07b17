// A served instrument as a USBTMC (USB488) device behind the kernel's
// usbtmc driver: the calls a client makes on /dev/usbtmcN (write, read,
// the ioctls) with what the driver does with each, down to the device's
// answers, as docs/usbtmc-driver-notes.md sets out. The file system of
// usbtmc_service.cpp calls it, one call of a device at a time, as the
// driver's io_mutex makes them; a call's result is a byte count or a
// negative errno, as the driver's.
#ifndef BENCHRIG_SERVE_USBTMC_DEVICE_HPP
#define BENCHRIG_SERVE_USBTMC_DEVICE_HPP

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "model/usb_identity.hpp"
#include "served_gpib.hpp"
#include "service.hpp"
#include "session_server.hpp"

namespace benchrig::serve {

// What the driver keeps per open file (usbtmc_open's defaults).
struct UsbtmcOpenFile {
    std::uint32_t timeout_ms = 5000;
    std::uint8_t term_char = '\n';
    bool term_char_enabled = false;
    bool auto_abort = false;
    std::uint8_t eom = 1;
    std::uint8_t transfer_attributes = 0;  // of the last read's DEV_DEP_MSG_IN
    std::uint32_t last_write_size = 0;
    // The plug-in the file was opened on: after an unplug every call on it
    // fails with ENODEV, even once the device is back.
    std::uint64_t plugged_in = 0;
};

class UsbtmcDevice {
  public:
    UsbtmcDevice(Served& served, const Placement& instrument, int minor);

    int minor() const { return minor_; }
    const Placement& instrument() const { return *instrument_; }
    const UsbIdentity& identity() const { return identity_; }

    // Unplugs the device (every open file gets ENODEV from now on, and a
    // read waiting for a reply ends at once) or plugs it in again.
    void unplug();
    void plug();
    bool plugged() const;
    // Halts the device's Bulk-IN or Bulk-OUT endpoint, as a device does on
    // a transfer it cannot take: every transfer through it stalls (EPIPE)
    // until the host clears the halt.
    enum class Endpoint { bulk_in, bulk_out };
    void halt(Endpoint endpoint);
    // Ends every wait for good: the service is stopping.
    void shut_down();

    // A new open file of the device as it is plugged in now.
    UsbtmcOpenFile open_file() const;

    // One write(): the whole message, ending it when EOM is enabled.
    long write(UsbtmcOpenFile& file, std::string_view data);
    // One read(): at most `count` bytes of a reply, waiting the file's
    // timeout for one.
    long read(UsbtmcOpenFile& file, std::size_t count, std::string& data);
    // One ioctl(): `in` holds what the command carries in, `out` gets what
    // it carries out.
    long ioctl(UsbtmcOpenFile& file, unsigned int command, std::string_view in, std::string& out);
    // USBTMC488_IOCTL_WAIT_SRQ, which the driver makes without holding the
    // device (it lets go of io_mutex for the wait), so that the caller runs
    // it beside the device's other calls: the device never requests
    // service, so it waits `timeout_ms` out (ETIMEDOUT), or less on an
    // unplug (ENODEV).
    long wait_srq(const UsbtmcOpenFile& file, std::uint32_t timeout_ms);

    // The capabilities the device reports (GET_CAPABILITIES), as sysfs
    // shows them on its interface.
    static constexpr std::uint8_t interface_capabilities = 0;
    static constexpr std::uint8_t device_capabilities = 1;               // TermChar
    static constexpr std::uint8_t usb488_interface_capabilities = 0x04;  // IEEE 488.2
    static constexpr std::uint8_t usb488_device_capabilities = 0x0c;     // SCPI, SR1

  private:
    bool live(const UsbtmcOpenFile& file) const;
    bool halted(Endpoint endpoint) const;
    void clear_halt(Endpoint endpoint);
    // The stop that ends the waits of this plug-in.
    std::shared_ptr<Stop> waits() const;
    // The device answers a request it has taken: from what it holds of a
    // reply, or from the instrument within `timeout_ms`.
    bool reply_within(int timeout_ms, const Stop& stop);

    // The device is one client of the served bus, for every file opened on it.
    GpibClient client_;
    const Placement* instrument_;
    int minor_;
    UsbIdentity identity_;

    mutable std::mutex state_;  // what unplug and plug change, beside a call
    bool plugged_ = true;
    bool shut_down_ = false;
    std::uint64_t plugged_in_ = 1;
    std::shared_ptr<Stop> waits_;
    bool halted_in_ = false;
    bool halted_out_ = false;

    // The device's side, which its calls alone touch.
    std::string output_{};       // what it holds of a reply, not sent yet
    bool owes_answer_ = false;   // it took a request whose read timed out
    std::size_t owed_size_ = 0;  // that request's TransferSize
    std::string message_{};      // a message whose end (EOM) has not come
};

}  // namespace benchrig::serve

#endif
