#include "backends/gpib_resources/socket/socket_instrument.hpp"

#include <utility>

#include "backends/gpib_resources/links/reply_framing.hpp"

namespace benchrig::gpib_resources {

SocketInstrument::SocketInstrument(SocketResource resource, LinkSetup setup)
    : resource_(std::move(resource)),
      setup_(std::move(setup)),
      lookup_(resource_.host),
      notice_(setup_.where) {}

namespace {

// What a write takes of bytes that came unasked before it goes on as if a
// reply were still owed: more is not an instrument's late reply but a peer
// that does not stop.
constexpr std::size_t max_stale_bytes = 1u << 16;

}  // namespace

std::optional<GpibTransfer> SocketInstrument::connect() {
    if (stream_.is_open()) return std::nullopt;
    const Deadline deadline = Deadline::after_ms(setup_.connect_timeout_ms);
    const std::string peer = resource_.host + ":" + std::to_string(resource_.port);
    std::string cause;
    const HostLookup::Result found = lookup_.resolve(deadline);
    if (found.addresses.empty()) {
        cause = "cannot resolve " + resource_.host + ": " + found.cause;
    } else {
        Opened opened = connect_tcp(found.addresses, resource_.port, deadline);
        if (opened.cause.empty()) {
            stream_ = std::move(opened.stream);
            received_.clear();
            owed_ = false;
            return std::nullopt;
        }
        cause = "cannot connect to " + peer + ": " + opened.cause;
        if (opened.cause == "no answer in time")
            cause += " (" + std::to_string(setup_.connect_timeout_ms) + " ms)";
    }
    return notice_.fault(Step::connect, BENCHRIG_E_NO_LISTENER, cause);
}

GpibTransfer SocketInstrument::lost(const StreamResult& result, Step step, std::string_view doing) {
    const bool mid_reply = !received_.empty();
    stream_.close();
    received_.clear();
    std::string cause = result.status == StreamStatus::closed
                            ? std::string("the instrument closed the connection")
                            : std::string(doing) + " failed: " + result.cause;
    if (mid_reply) cause += " in the middle of a reply";
    return notice_.fault(step, BENCHRIG_E_NO_LISTENER, cause);
}

std::optional<GpibTransfer> SocketInstrument::fresh() {
    std::string stale = std::move(received_);
    received_.clear();
    const StreamResult waiting = stream_.take_waiting(stale, max_stale_bytes);
    // The reply a read gave up on has come when its terminator has.
    const bool owed_still = owed_ && stale.find(setup_.output_terminator) == std::string::npos;
    owed_ = false;
    if (waiting.status == StreamStatus::ok && !owed_still && stale.size() < max_stale_bytes)
        return std::nullopt;
    stream_.close();
    return connect();
}

GpibTransfer SocketInstrument::write(std::string_view message, int timeout_ms) {
    if (auto failed = connect()) return *failed;
    if (auto failed = fresh()) return *failed;
    GpibTransfer transfer;
    if (!message.empty()) {
        const StreamResult sent = stream_.send_all(message, Deadline::after_ms(timeout_ms));
        if (sent.status == StreamStatus::timed_out) {
            // Part of the message may be out: the instrument's input is no
            // longer at a message boundary, so the connection starts again.
            stream_.close();
            const std::string cause =
                "the instrument took no message within " + std::to_string(timeout_ms) + " ms";
            return notice_.fault(Step::write, BENCHRIG_E_TIMEOUT, cause);
        }
        if (sent.status != StreamStatus::ok) return lost(sent, Step::write, "sending");
    }
    notice_.working(Step::write);
    transfer.result = static_cast<int>(message.size());
    return transfer;
}

GpibTransfer SocketInstrument::read(std::size_t max_bytes, int timeout_ms) {
    if (auto failed = connect()) return *failed;
    const Deadline deadline = Deadline::after_ms(timeout_ms);
    bool looked = false;
    while (true) {
        if (auto reply = take_reply(received_, setup_.output_terminator, max_bytes)) {
            owed_ = !reply->ends_reply;
            notice_.working(Step::read);
            GpibTransfer transfer;
            transfer.result = static_cast<int>(reply->bytes.size());
            transfer.data = std::move(reply->bytes);
            return transfer;
        }
        // Checked whatever arrives, so that bytes that keep coming without
        // making a reply do not hold the read past its deadline.
        if (looked && deadline.passed()) {
            owed_ = true;
            return timed_out_read();
        }
        looked = true;
        const StreamResult got = stream_.receive_some(received_, deadline);
        if (got.status == StreamStatus::timed_out) {
            owed_ = true;
            return timed_out_read();
        }
        if (got.status != StreamStatus::ok) return lost(got, Step::read, "reading");
    }
}

}  // namespace benchrig::gpib_resources
