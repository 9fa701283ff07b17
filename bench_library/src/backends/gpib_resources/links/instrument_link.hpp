// How the routed bus reaches one instrument, through the transport its
// resource string names (transport_table.hpp). Each link is called under
// its route's lock (routed_gpib_bus.hpp), one call at a time, while other
// links are called at the same time from other threads; links that share
// a controller share that lock. A link connects (again) when it must: at
// its first call, and at the call after its peer closed.
#ifndef BENCHRIG_BACKENDS_GPIB_RESOURCES_LINKS_INSTRUMENT_LINK_HPP
#define BENCHRIG_BACKENDS_GPIB_RESOURCES_LINKS_INSTRUMENT_LINK_HPP

#include <cstddef>
#include <string>
#include <string_view>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "bench/gpib_bus.hpp"
#include "os/serial_line.hpp"

namespace benchrig::gpib_resources {

// What every link is told of its instrument and of the bench file's settings.
struct LinkSetup {
    std::string input_terminator = "\n";   // ends what the instrument is sent
    std::string output_terminator = "\n";  // ends each of its replies
    int connect_timeout_ms = 1000;         // the bound on connecting, beside the GPIB timeout
    // Who speaks in a fault line: "gpib: resources: 22 at TCPIP::192.0.2.10::5025::SOCKET".
    std::string where{};
    // The bench file's `lock: session`, on a transport that `locks`: the
    // link takes the instrument's lock when it is made and holds it until
    // it is closed, so that no other client's transfer comes between this
    // run's.
    bool session_lock = false;
    // A serial instrument's line and query delay (the bench file's `serial`
    // key, model/serial_line_model.hpp); VISA's defaults for the others.
    SerialLine serial_line{};
    int query_delay_ms = 0;
};

class InstrumentLink {
  public:
    virtual ~InstrumentLink() = default;
    // Sends `message` as it stands (the bus has put the input terminator on)
    // within `timeout_ms`; an empty message sends nothing but connects, so
    // it tells whether the instrument can be reached. A write discards
    // whatever of an earlier reply is still unread, as an instrument does
    // when the controller sends it a new message, and after a read that
    // gave up on a reply still to come, first brings the link to a state in
    // which that reply cannot reach a later read.
    virtual GpibTransfer write(std::string_view message, int timeout_ms) = 0;
    // Waits at most `timeout_ms` for a reply and hands it on without its
    // output terminator: at most `max_bytes` of it, the rest staying for the
    // next read. A read after one that gave up still takes the late reply.
    virtual GpibTransfer read(std::size_t max_bytes, int timeout_ms) = 0;
    // A serial poll (the status byte as the result) and a selected device
    // clear, each within `timeout_ms`, where the transport has them
    // (bench/gpib_bus.hpp); a transport without them leaves these, which
    // give BENCHRIG_E_NOT_IMPLEMENTED and send nothing.
    virtual GpibTransfer serial_poll(int timeout_ms) {
        static_cast<void>(timeout_ms);
        return not_implemented();
    }
    virtual GpibTransfer device_clear(int timeout_ms) {
        static_cast<void>(timeout_ms);
        return not_implemented();
    }
    // In a child forked from the process that connected: closes the child's
    // copies of the link's descriptors with close() alone, nothing sent, so
    // that the parent's connection stays up (bench/fork_aware.hpp).
    virtual void close_after_fork() noexcept = 0;

  protected:
    static GpibTransfer not_implemented() {
        GpibTransfer transfer;
        transfer.result = BENCHRIG_E_NOT_IMPLEMENTED;
        transfer.failure = "the way to this instrument has no serial poll or device clear";
        return transfer;
    }
};

// A read that got no reply in time: the documented result, not a fault of
// the connection, so no fault line.
inline GpibTransfer timed_out_read() {
    GpibTransfer transfer;
    transfer.result = BENCHRIG_E_TIMEOUT;
    transfer.timeout_reason = "no reply";
    return transfer;
}

}  // namespace benchrig::gpib_resources

#endif
