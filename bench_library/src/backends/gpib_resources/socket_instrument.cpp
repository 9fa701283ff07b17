#include "backends/gpib_resources/socket_instrument.hpp"

#include <utility>

#include "backends/gpib_resources/reply_framing.hpp"

namespace benchrig::gpib_resources {

SocketInstrument::SocketInstrument(SocketResource resource, LinkSetup setup)
    : resource_(std::move(resource)),
      setup_(std::move(setup)),
      lookup_(resource_.host),
      notice_(setup_.where) {}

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
            return std::nullopt;
        }
        cause = "cannot connect to " + peer + ": " + opened.cause;
        if (opened.cause == "no answer in time")
            cause += " (" + std::to_string(setup_.connect_timeout_ms) + " ms)";
    }
    return notice_.fault(BENCHRIG_E_NO_LISTENER, cause);
}

GpibTransfer SocketInstrument::lost(const StreamResult& result, std::string_view doing) {
    const bool mid_reply = !received_.empty();
    stream_.close();
    received_.clear();
    std::string cause = result.status == StreamStatus::closed
                            ? std::string("the instrument closed the connection")
                            : std::string(doing) + " failed: " + result.cause;
    if (mid_reply) cause += " in the middle of a reply";
    return notice_.fault(BENCHRIG_E_NO_LISTENER, cause);
}

GpibTransfer SocketInstrument::write(std::string_view message, int timeout_ms) {
    if (auto failed = connect()) return *failed;
    // What arrived since the last read belongs to an earlier message; it
    // also shows whether the peer closed in between, which is then this
    // call's to mend.
    std::string stale;
    StreamResult waiting = stream_.take_waiting(stale);
    received_.clear();
    if (waiting.status != StreamStatus::ok) {
        stream_.close();
        if (auto failed = connect()) return *failed;
    }
    GpibTransfer transfer;
    if (!message.empty()) {
        const StreamResult sent = stream_.send_all(message, Deadline::after_ms(timeout_ms));
        if (sent.status == StreamStatus::timed_out) {
            // Part of the message may be out: the instrument's input is no
            // longer at a message boundary, so the connection starts again.
            stream_.close();
            const std::string cause =
                "the instrument took no message within " + std::to_string(timeout_ms) + " ms";
            return notice_.fault(BENCHRIG_E_TIMEOUT, cause);
        }
        if (sent.status != StreamStatus::ok) return lost(sent, "sending");
    }
    notice_.working();
    transfer.result = static_cast<int>(message.size());
    return transfer;
}

GpibTransfer SocketInstrument::read(std::size_t max_bytes, int timeout_ms) {
    if (auto failed = connect()) return *failed;
    const Deadline deadline = Deadline::after_ms(timeout_ms);
    while (true) {
        if (auto reply = take_reply(received_, setup_.output_terminator, max_bytes)) {
            notice_.working();
            GpibTransfer transfer;
            transfer.result = static_cast<int>(reply->bytes.size());
            transfer.data = std::move(reply->bytes);
            return transfer;
        }
        const StreamResult got = stream_.receive_some(received_, deadline);
        if (got.status == StreamStatus::timed_out) return timed_out_read();
        if (got.status != StreamStatus::ok) return lost(got, "reading");
    }
}

}  // namespace benchrig::gpib_resources
