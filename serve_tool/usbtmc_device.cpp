#include "usbtmc_device.hpp"

#include <linux/usb/tmc.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "bench/gpib_bus.hpp"
#include "served_gpib.hpp"

namespace benchrig::serve {

namespace {

// What USBTMC_IOCTL_API_VERSION gives: the driver that has
// USBTMC_IOCTL_GET_STB, as tmc.h here declares it.
constexpr std::uint32_t api_version = 3;
// The driver refuses a shorter timeout (USBTMC_MIN_TIMEOUT).
constexpr std::uint32_t min_timeout_ms = 100;

// The DEV_DEP_MSG_IN attributes: the transfer ends the message, or ends on
// the termination character.
constexpr std::uint8_t attribute_eom = 0x01;
constexpr std::uint8_t attribute_term_char = 0x02;

// The capabilities as the driver packs them for USBTMC488_IOCTL_GET_CAPS.
constexpr std::uint8_t usb488_caps = (UsbtmcDevice::usb488_interface_capabilities & 0x07) |
                                     ((UsbtmcDevice::usb488_device_capabilities & 0x0f) << 4);

template <typename T>
bool take(std::string_view in, T& value) {
    if (in.size() < sizeof value) return false;
    std::memcpy(&value, in.data(), sizeof value);
    return true;
}

template <typename T>
void give(std::string& out, T value) {
    out.assign(reinterpret_cast<const char*>(&value), sizeof value);
}

}  // namespace

UsbtmcDevice::UsbtmcDevice(Served& served, const Placement& instrument, int minor)
    : client_(served),
      instrument_(&instrument),
      minor_(minor),
      identity_(usb_identity(instrument)),
      waits_(std::make_shared<Stop>()) {}

void UsbtmcDevice::unplug() {
    std::lock_guard lock(state_);
    if (!plugged_) return;
    plugged_ = false;
    waits_->request();
}

void UsbtmcDevice::plug() {
    std::lock_guard lock(state_);
    if (plugged_ || shut_down_) return;
    plugged_ = true;
    halted_in_ = false;
    halted_out_ = false;
    ++plugged_in_;
    waits_ = std::make_shared<Stop>();
}

bool UsbtmcDevice::plugged() const {
    std::lock_guard lock(state_);
    return plugged_;
}

void UsbtmcDevice::halt(Endpoint endpoint) {
    std::lock_guard lock(state_);
    (endpoint == Endpoint::bulk_in ? halted_in_ : halted_out_) = true;
}

bool UsbtmcDevice::halted(Endpoint endpoint) const {
    std::lock_guard lock(state_);
    return endpoint == Endpoint::bulk_in ? halted_in_ : halted_out_;
}

void UsbtmcDevice::clear_halt(Endpoint endpoint) {
    std::lock_guard lock(state_);
    (endpoint == Endpoint::bulk_in ? halted_in_ : halted_out_) = false;
}

void UsbtmcDevice::shut_down() {
    std::lock_guard lock(state_);
    shut_down_ = true;
    plugged_ = false;
    waits_->request();
}

UsbtmcOpenFile UsbtmcDevice::open_file() const {
    std::lock_guard lock(state_);
    UsbtmcOpenFile file;
    file.plugged_in = plugged_in_;
    return file;
}

bool UsbtmcDevice::live(const UsbtmcOpenFile& file) const {
    std::lock_guard lock(state_);
    return plugged_ && file.plugged_in == plugged_in_;
}

std::shared_ptr<Stop> UsbtmcDevice::waits() const {
    std::lock_guard lock(state_);
    return waits_;
}

long UsbtmcDevice::write(UsbtmcOpenFile& file, std::string_view data) {
    if (!live(file)) return -ENODEV;
    // usbtmc_write: an empty write sends nothing.
    if (data.empty()) return 0;
    // A halted endpoint stalls the transfer, which usb_bulk_msg reports as EPIPE.
    if (halted(Endpoint::bulk_out)) return -EPIPE;
    const std::size_t size = std::min<std::size_t>(data.size(), INT_MAX);
    // A new message ends the reply the device was sending in parts.
    output_.clear();
    message_.append(data.substr(0, size));
    if (file.eom != 0) {
        client_.listen(instrument_->address, message_);
        message_.clear();
    }
    file.last_write_size = static_cast<std::uint32_t>(size);
    return static_cast<long>(size);
}

bool UsbtmcDevice::reply_within(int timeout_ms, const Stop& stop) {
    if (!output_.empty()) return true;
    auto reply = client_.talk(instrument_->address, timeout_ms, stop);
    if (!reply) return false;
    output_ = std::move(*reply);
    return true;
}

long UsbtmcDevice::read(UsbtmcOpenFile& file, std::size_t count, std::string& data) {
    if (!live(file)) return -ENODEV;
    count = std::min<std::size_t>(count, INT_MAX);
    if (count == 0) return 0;
    // The request goes out on Bulk-OUT and the answer comes on Bulk-IN.
    if (halted(Endpoint::bulk_out) || halted(Endpoint::bulk_in)) return -EPIPE;
    const std::shared_ptr<Stop> stop = waits();
    const int timeout = static_cast<int>(std::min<std::uint32_t>(file.timeout_ms, INT_MAX));
    const bool got = reply_within(timeout, *stop);
    // A bulk transfer waiting when the device goes is ended at once; the
    // host controller reports it as ESHUTDOWN.
    if (!live(file)) return -ESHUTDOWN;
    if (!got) {
        // The device keeps the request and answers it once it can, unless
        // the transfer is aborted (USBTMC_IOCTL_AUTO_ABORT does it at once).
        if (!owes_answer_) owed_size_ = count;
        owes_answer_ = !file.auto_abort;
        return -ETIMEDOUT;
    }
    if (owes_answer_) {
        // The answer to the request the host gave up on comes first, and
        // the driver drops it as of the wrong bTag: read() gives 0 and this
        // request is the one owed now.
        output_.erase(0, std::min(owed_size_, output_.size()));
        owed_size_ = count;
        if (file.auto_abort) {
            owes_answer_ = false;
            output_.clear();
        }
        return 0;
    }
    std::size_t size = std::min(count, output_.size());
    std::uint8_t attributes = 0;
    if (file.term_char_enabled) {
        const std::size_t at = output_.find(static_cast<char>(file.term_char));
        if (at != std::string::npos && at < size) {
            size = at + 1;
            attributes |= attribute_term_char;
        }
    }
    data = output_.substr(0, size);
    output_.erase(0, size);
    if (output_.empty()) attributes |= attribute_eom;
    file.transfer_attributes = attributes;
    return static_cast<long>(size);
}

long UsbtmcDevice::wait_srq(const UsbtmcOpenFile& file, std::uint32_t timeout_ms) {
    if (!live(file)) return -ENODEV;
    const std::shared_ptr<Stop> stop = waits();
    stop->sleep_ms(static_cast<int>(std::min<std::uint32_t>(timeout_ms, INT_MAX)));
    return live(file) ? -ETIMEDOUT : -ENODEV;
}

// One case per request the driver takes, each beside what it does, as the
// driver's own ioctl has them: longer than a function here is, on purpose.
long UsbtmcDevice::ioctl(UsbtmcOpenFile& file, unsigned int command, std::string_view in,
                         std::string& out) {
    if (!live(file)) return -ENODEV;
    out.clear();
    switch (command) {
        case USBTMC_IOCTL_GET_TIMEOUT:
            give(out, file.timeout_ms);
            return 0;
        case USBTMC_IOCTL_SET_TIMEOUT: {
            std::uint32_t timeout = 0;
            if (!take(in, timeout)) return -EFAULT;
            if (timeout < min_timeout_ms) return -EINVAL;
            file.timeout_ms = timeout;
            return 0;
        }
        case USBTMC_IOCTL_EOM_ENABLE: {
            std::uint8_t eom = 0;
            if (!take(in, eom)) return -EFAULT;
            if (eom > 1) return -EINVAL;
            file.eom = eom;
            return 0;
        }
        case USBTMC_IOCTL_CONFIG_TERMCHAR: {
            usbtmc_termchar termchar{};
            if (!take(in, termchar)) return -EFAULT;
            if (termchar.term_char_enabled > 1 ||
                (termchar.term_char_enabled != 0 && (device_capabilities & 1) == 0))
                return -EINVAL;
            file.term_char = termchar.term_char;
            file.term_char_enabled = termchar.term_char_enabled != 0;
            return 0;
        }
        case USBTMC_IOCTL_AUTO_ABORT: {
            std::uint8_t on = 0;
            if (!take(in, on)) return -EFAULT;
            file.auto_abort = on != 0;
            return 0;
        }
        case USBTMC_IOCTL_CLEAR: {
            // INITIATE_CLEAR: the device drops its input, what it holds of
            // a reply, the request it owes and the instrument's queued
            // replies; CHECK_CLEAR_STATUS then says SUCCESS.
            output_.clear();
            message_.clear();
            owes_answer_ = false;
            client_.clear(instrument_->address);
            // usbtmc_ioctl_clear ends by clearing the Bulk-OUT halt.
            clear_halt(Endpoint::bulk_out);
            return 0;
        }
        case USBTMC_IOCTL_ABORT_BULK_IN:
            // The device abandons the Bulk-IN transfer it has under way, if
            // any (SUCCESS), or has none (FAILED): the driver gives 0 for
            // both. Replies the instrument has not handed over stay queued.
            output_.clear();
            owes_answer_ = false;
            return 0;
        case USBTMC_IOCTL_ABORT_BULK_OUT:
            // Every write is over when write() returns, so no Bulk-OUT
            // transfer is under way: FAILED, which the driver makes EPERM.
            return -EPERM;
        case USBTMC_IOCTL_CLEAR_OUT_HALT:
            clear_halt(Endpoint::bulk_out);
            return 0;
        case USBTMC_IOCTL_CLEAR_IN_HALT:
            clear_halt(Endpoint::bulk_in);
            return 0;
        case USBTMC_IOCTL_CANCEL_IO:
        case USBTMC_IOCTL_CLEANUP_IO:
            return 0;
        case USBTMC_IOCTL_INDICATOR_PULSE:
            // The device has no indicator and stalls the request.
            return -EPIPE;
        case USBTMC_IOCTL_API_VERSION:
            give(out, api_version);
            return 0;
        case USBTMC488_IOCTL_GET_CAPS:
            give(out, usb488_caps);
            return 0;
        case USBTMC_IOCTL_MSG_IN_ATTR:
            give(out, file.transfer_attributes);
            return 0;
        case USBTMC_IOCTL_WRITE_RESULT:
            give(out, file.last_write_size);
            return 0;
        case USBTMC488_IOCTL_READ_STB:
        case USBTMC_IOCTL_GET_STB: {
            const GpibTransfer status = client_.poll(instrument_->address);
            give(out, static_cast<std::uint8_t>(std::max(status.result, 0)));
            return 0;
        }
        case USBTMC_IOCTL_GET_SRQ_STB:
            // No service request has come since the last look.
            return -ENOMSG;
        case USBTMC488_IOCTL_REN_CONTROL:
        case USBTMC488_IOCTL_GOTO_LOCAL:
        case USBTMC488_IOCTL_LOCAL_LOCKOUT:
            // Without the capability the driver refuses them itself.
            return -EINVAL;
        case USBTMC488_IOCTL_TRIGGER:
            // A device without DT1 takes the TRIGGER message and does nothing.
            output_.clear();
            return 0;
        case USBTMC_IOCTL_CTRL_REQUEST:
        case USBTMC_IOCTL_WRITE:
        case USBTMC_IOCTL_READ:
            // Their structures point at the caller's memory, which a FUSE
            // file system is not given.
            return -EOPNOTSUPP;
        default:
            // usbtmc_ioctl's answer to a command it does not know.
            return -EBADRQC;
    }
}

}  // namespace benchrig::serve
