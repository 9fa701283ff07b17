// A USB instrument through the kernel's usbtmc driver (/dev/usbtmcN): each
// message is one write(), each reply one read(), the driver's timeout set
// from the GPIB timeout, and the driver's clear, abort and status-byte
// ioctls where a transfer went wrong (docs/real-instruments.md says what
// each failure gives). The device is looked up in sysfs at the first call,
// and again at the first call after it went away, since a device plugged in
// again may be another usbtmcN.
#ifndef BENCHRIG_BACKENDS_GPIB_RESOURCES_USBTMC_USBTMC_INSTRUMENT_HPP
#define BENCHRIG_BACKENDS_GPIB_RESOURCES_USBTMC_USBTMC_INSTRUMENT_HPP

#include <optional>
#include <string>

#include "backends/gpib_resources/links/fault_notice.hpp"
#include "backends/gpib_resources/links/instrument_link.hpp"
#include "backends/gpib_resources/usbtmc/usbtmc_transport.hpp"
#include "os/deadline.hpp"
#include "os/unique_fd.hpp"

namespace benchrig::gpib_resources {

// The shortest timeout the driver takes (USBTMC_MIN_TIMEOUT): a GPIB
// timeout below it waits for the reply's status bit instead.
inline constexpr int usbtmc_min_timeout_ms = 100;

class UsbtmcInstrument final : public InstrumentLink {
  public:
    UsbtmcInstrument(UsbtmcResource resource, UsbtmcPlaces places, LinkSetup setup);

    GpibTransfer write(std::string_view message, int timeout_ms) override;
    GpibTransfer read(std::size_t max_bytes, int timeout_ms) override;
    // The driver's status byte (READ_STB) and device clear (CLEAR).
    GpibTransfer serial_poll(int timeout_ms) override;
    GpibTransfer device_clear(int timeout_ms) override;
    void close_after_fork() noexcept override { fd_.reset(); }

  private:
    // Opens the device unless it is open, and clears it, so that no answer
    // owed to an earlier client reaches this one; on failure gives the
    // transfer that says why.
    std::optional<GpibTransfer> connect();
    // Why `path` could not be opened, with what to do about it.
    std::string open_failure(const std::string& path, int error) const;
    // The driver's timeout for the next transfer: `timeout_ms`, or the
    // driver's shortest; an errno when the driver refuses it.
    int apply_timeout(int timeout_ms);
    // A timeout shorter than the driver's shortest: whether the status
    // byte shows a reply ready (MAV) by `deadline`; an errno when the
    // device gives no status byte.
    struct Readiness {
        bool ready = false;
        int error = 0;
    };
    Readiness reply_ready(const Deadline& deadline);
    // The read timed out with its request still with the device, which
    // would answer it at the next read (and the driver drop that answer as
    // another's): the transfer is aborted, or the device cleared when it
    // refuses the abort.
    void abandon_read();
    // A transfer (or ioctl) of `step` failed with `error`: says why, once.
    GpibTransfer failed(Step step, int error, std::string_view doing);
    // The device went away (unplugged): looked up and opened again at once,
    // so that while it is away the line said is the one every later call's
    // lookup gives.
    GpibTransfer gone(Step step, std::string_view doing);
    // The device stalled an endpoint (EPIPE): its halts are cleared, then
    // the device.
    GpibTransfer stalled(Step step, std::string_view doing);

    UsbtmcResource resource_;
    UsbtmcPlaces places_;
    LinkSetup setup_;
    UniqueFd fd_{};
    int file_timeout_ms_ = -1;  // the open file's timeout as last set; -1 before
    std::string received_{};    // bytes of replies not handed on yet
    // A read gave up, or handed on part of a reply, before the reply had
    // come whole: the next message first clears the device, so that the
    // rest never reaches a later query.
    bool owed_ = false;
    FaultNotice notice_;
};

}  // namespace benchrig::gpib_resources

#endif
