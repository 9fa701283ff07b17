// An instrument reached through VXI-11: a LAN instrument (device inst0) or
// an instrument behind a LAN/GPIB gateway (gpib0,5). The port mapper of its
// host says where the core channel listens; the link is made at the first
// call and again after the connection broke (or was closed by the server
// between calls). A write after a read that gave up on its reply clears the
// device first (device_clear), so that the late reply cannot be taken for
// the next message's. The project's own ONC RPC
// client does it over a plain socket, so every wait is bounded by the
// library's deadlines and nothing is linked for it.
//
// Every call waits, within its own time, for a lock another link holds on
// the device (the waitlock flag); a device still locked then is one fault
// line and BENCHRIG_E_UNREACHABLE. With `lock: session` the link takes the
// device's lock when it is made (create_link's lockDevice, waiting at most
// the lock time for another link's), and the lock lasts as long as the
// link: the server frees it when the link is destroyed or the connection
// closes (at the process's exit, or when a bench is destroyed).
#ifndef BENCHRIG_BACKENDS_GPIB_RESOURCES_VXI11_VXI11_INSTRUMENT_HPP
#define BENCHRIG_BACKENDS_GPIB_RESOURCES_VXI11_VXI11_INSTRUMENT_HPP

#include <cstdint>
#include <optional>
#include <string>

#include "backends/gpib_resources/links/fault_notice.hpp"
#include "backends/gpib_resources/links/instrument_link.hpp"
#include "backends/gpib_resources/vxi11/vxi11_transport.hpp"
#include "os/host_lookup.hpp"
#include "protocols/onc_rpc.hpp"
#include "protocols/vxi11_protocol.hpp"

namespace benchrig::gpib_resources {

class Vxi11Instrument final : public InstrumentLink {
  public:
    Vxi11Instrument(Vxi11Resource resource, LinkSetup setup, int lock_timeout_ms);
    // Destroys the link (freeing its lock), within a short time.
    ~Vxi11Instrument() override;
    Vxi11Instrument(const Vxi11Instrument&) = delete;
    Vxi11Instrument& operator=(const Vxi11Instrument&) = delete;

    GpibTransfer write(std::string_view message, int timeout_ms) override;
    GpibTransfer read(std::size_t max_bytes, int timeout_ms) override;
    // device_readstb and device_clear.
    GpibTransfer serial_poll(int timeout_ms) override;
    GpibTransfer device_clear(int timeout_ms) override;
    void close_after_fork() noexcept override {
        core_.close();
        link_.reset();
    }

  private:
    std::optional<GpibTransfer> connect();
    // Before a message, when a read gave up on a reply the device may still
    // send: device_clear, which empties the device's output queue.
    std::optional<GpibTransfer> clear_owed(Deadline deadline);
    // A call taking Device_GenericParms (device_clear, device_readstb), its
    // outcome as the transfer that failed, or its results.
    struct Generic {
        std::optional<GpibTransfer> failed{};
        std::string results{};
    };
    Generic generic_call(vxi11::Procedure procedure, std::string_view name, Step step,
                         Deadline deadline);
    // Drops the link and its connection, which the next call makes again,
    // and gives the transfer that says why `step` failed.
    GpibTransfer drop(Step step, std::string cause);
    // A call that did not come back done: the transfer that says so.
    GpibTransfer failed_call(const rpc::Client::Outcome& outcome, std::string_view call, Step step);
    GpibTransfer device_error(std::uint32_t error, std::string_view call, Step step);

    Vxi11Resource resource_;
    LinkSetup setup_;
    HostLookup lookup_;
    rpc::Client core_{};
    std::optional<std::int32_t> link_{};
    int lock_timeout_ms_;
    std::uint32_t max_write_ = 1024;  // the device's maxRecvSize
    std::string received_{};          // bytes of a reply not handed on yet
    bool received_ends_ = false;      // they end with the reply's end
    // A read gave up, or handed on part of a reply, before the device
    // ended it: the device may still owe the rest.
    bool owed_ = false;
    FaultNotice notice_;
};

}  // namespace benchrig::gpib_resources

#endif
