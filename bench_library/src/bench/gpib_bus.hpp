// The GPIB family's back end: what the entry points ask of a bus, whether
// it is simulated or a real controller.
#ifndef BENCHRIG_BENCH_GPIB_BUS_HPP
#define BENCHRIG_BENCH_GPIB_BUS_HPP

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "bench/fork_aware.hpp"
#include "os/fork_safe_mutex.hpp"

namespace benchrig {

struct GpibTransfer {
    int result = 0;      // bytes moved, or a BENCHRIG_E_* code
    std::string data{};  // the bytes read; empty for a write
    // A timed-out transfer the back end reports without having waited (the
    // simulator knows at once). The caller then waits the timeout out with
    // the bench unlocked, so other threads are not held up meanwhile; a back
    // end that really blocked on the bus leaves this false.
    bool timeout_owed = false;
    std::string timeout_reason{};  // "no instrument", "nothing to read", "reply not ready"
    // A reply the back end handed over before it was due (a simulated slow
    // instrument): the caller waits this long with the bench unlocked before
    // it returns the reply, as it does for `timeout_owed`.
    int wait_owed_ms = 0;
    std::vector<std::string> device_log{};  // errors the instruments raised
    // Why a transfer failed other than by a timeout, for the debug line; empty
    // for the bus's own failures, which the result code says.
    std::string failure{};
    // Where the transfer went on a real bus ("TCPIP::192.0.2.10::5025::SOCKET"),
    // for the debug line; empty on the simulation.
    std::string route{};
    // After a write: the instrument has a reply queued, ready or not. The
    // simulation knows; a real bus cannot and leaves it false. A server that
    // hands a simulated instrument's replies on unasked reads only then, so
    // that reading raises no -420.
    bool reply_waiting = false;
};

// What every bus gives at an address the bench places no instrument at:
// nothing is there to wait on, so the timeout is owed: the caller waits it
// out with the bus unlocked.
inline GpibTransfer no_instrument_transfer() {
    GpibTransfer transfer;
    transfer.result = BENCHRIG_E_NO_LISTENER;
    transfer.timeout_owed = true;
    transfer.timeout_reason = "no instrument";
    return transfer;
}

// What a bus the library's calls reach through write and read alone cannot
// tell, and only the simulation knows: whether an instrument holds a reply
// (GpibBus::served). A real bus has no such look: an instrument's reply is
// known only by reading it, so a server of a real bus reads the reply of a
// query in the same hold of the bus lock as its write (serve_tool's
// served_gpib.hpp).
class ServedGpibBus {
  public:
    // Whether the instrument at `address` has a reply queued, ready or not:
    // a look at the bus that raises no -420 the way a read would.
    virtual bool has_reply(int address) const = 0;

  protected:
    ServedGpibBus() = default;
    ServedGpibBus(const ServedGpibBus&) = default;
    ServedGpibBus& operator=(const ServedGpibBus&) = default;
    ~ServedGpibBus() = default;
};

// A back end is called under its family's lock (bench/bench.hpp), one call
// at a time, unless it gives a lock of its own for the instrument a
// transfer goes to (transfer_lock); a real bus may block in a call for up
// to the timeout.
class GpibBus : public ForkAware {
  public:
    virtual ~GpibBus() = default;
    // `address` is a primary address 0 to 30, already checked by the caller.
    virtual GpibTransfer write(int address, std::string_view message) = 0;
    // A read waits at most `timeout_ms` (0 or more) for a reply to come.
    virtual GpibTransfer read(int address, std::size_t max_bytes, int timeout_ms) = 0;
    // A serial poll of `address`, as a controller on the bus makes it: the
    // result is the status byte (0 to 255, MAV set while the instrument
    // holds a reply that is ready), or a BENCHRIG_E_* code:
    // BENCHRIG_E_NOT_IMPLEMENTED where the way to the instrument has none
    // (a raw SCPI socket). No library call makes one; servers of the bus do.
    virtual GpibTransfer serial_poll(int address) {
        static_cast<void>(address);
        return not_on_this_bus();
    }
    // A selected device clear of `address`: the instrument drops its input
    // and its queued replies, ready or not. The result is 0, or a code as
    // for serial_poll.
    virtual GpibTransfer device_clear(int address) {
        static_cast<void>(address);
        return not_on_this_bus();
    }
    // The look at queued replies only the simulation has, or null.
    virtual ServedGpibBus* served() { return nullptr; }

    // The lock a transfer to `address` is made under in place of the
    // family's (Bench::lock_gpib_at), so that transfers to instruments on
    // different links run at once, each seeing its link whole; null, the
    // default: the family's lock is held for the transfer, as the
    // simulation needs (its instruments are wired to each other).
    // Instruments that share a link (one controller, one GPIB board) share
    // one lock. The lock is looked up under the family's lock, and taken
    // once that is let go; it lives as long as the bus, and the bus gives
    // the same lock for an address every time.
    //
    // A bus that gives such locks holds connections, and is never kept in
    // a forked child: its keep_after_fork() returns false whatever it is
    // told, since the family's lock, whose fork news it is told, is not
    // held during a transfer and cannot say whether one was cut off.
    virtual ForkSafeMutex* transfer_lock(int /*address*/) { return nullptr; }

  protected:
    static GpibTransfer not_on_this_bus() {
        GpibTransfer transfer;
        transfer.result = BENCHRIG_E_NOT_IMPLEMENTED;
        return transfer;
    }
};

}  // namespace benchrig

#endif
