#include "backends/gpib_resources/prologix_controller.hpp"

#include <algorithm>
#include <utility>

#include "backends/gpib_resources/prologix_protocol.hpp"
#include "backends/gpib_resources/reply_framing.hpp"

namespace benchrig::gpib_resources {

namespace {

// How long after its read timeout the controller is taken to have given
// up: the time for its silence to be sure, before it is asked again.
constexpr int give_up_margin_ms = 50;

}  // namespace

PrologixController::PrologixController(InterfaceResource interface, int connect_timeout_ms,
                                       std::string where)
    : interface_(std::move(interface)),
      connect_timeout_ms_(connect_timeout_ms),
      notice_(std::move(where)) {
    if (const auto* tcp = std::get_if<PrologixTcpInterface>(&interface_))
        lookup_.emplace(tcp->host);
}

std::optional<GpibTransfer> PrologixController::open() {
    if (stream_.is_open()) return std::nullopt;
    const Deadline deadline = Deadline::after_ms(connect_timeout_ms_);
    std::string cause;
    Opened opened;
    if (const auto* tcp = std::get_if<PrologixTcpInterface>(&interface_)) {
        const HostLookup::Result found = lookup_->resolve(deadline);
        if (found.addresses.empty()) {
            cause = "cannot resolve " + tcp->host + ": " + found.cause;
        } else {
            opened = connect_tcp(found.addresses, tcp->port, deadline);
            if (!opened.cause.empty()) {
                cause = "cannot connect to " + tcp->host + ":" + std::to_string(tcp->port) + ": " +
                        opened.cause;
            }
        }
    } else {
        opened = open_serial(std::get<PrologixSerialInterface>(interface_).device);
        cause = opened.cause;
    }
    if (cause.empty()) {
        stream_ = std::move(opened.stream);
        addressed_.reset();
        read_timeout_ms_ = -1;
        received_.clear();
        mid_reply_.reset();
        const StreamResult sent = stream_.send_all(prologix::open_commands, deadline);
        if (sent.status == StreamStatus::ok) return std::nullopt;
        stream_.close();
        cause = sent.status == StreamStatus::timed_out
                    ? "the controller took no settings in time"
                    : "cannot set the controller up: " + sent.cause;
    }
    return notice_.fault(BENCHRIG_E_NO_LISTENER, cause);
}

GpibTransfer PrologixController::lost(const StreamResult& result) {
    stream_.close();
    mid_reply_.reset();
    const std::string cause = result.status == StreamStatus::closed
                                  ? "the controller closed the connection (" + result.cause + ")"
                                  : "the connection to the controller failed: " + result.cause;
    return notice_.fault(BENCHRIG_E_NO_LISTENER, cause);
}

std::optional<GpibTransfer> PrologixController::fresh() {
    if (auto failed = open()) return failed;
    std::string stale;
    if (stream_.take_waiting(stale).status != StreamStatus::ok) {
        stream_.close();
        if (auto failed = open()) return failed;
    }
    received_.clear();
    mid_reply_.reset();
    return std::nullopt;
}

std::optional<GpibTransfer> PrologixController::send(std::string_view bytes, Deadline deadline) {
    const StreamResult sent = stream_.send_all(bytes, deadline);
    if (sent.status == StreamStatus::ok) return std::nullopt;
    if (sent.status != StreamStatus::timed_out) return lost(sent);
    // Part of a line may be out, so the controller starts again from open.
    stream_.close();
    const std::string cause = "the controller took nothing in time";
    return notice_.fault(BENCHRIG_E_TIMEOUT, cause);
}

std::optional<GpibTransfer> PrologixController::address(const GpibAddress& address,
                                                        Deadline deadline) {
    if (addressed_ == address) return std::nullopt;
    if (auto failed = send(prologix::address_command(address.primary, address.secondary), deadline))
        return failed;
    addressed_ = address;
    return std::nullopt;
}

std::optional<GpibTransfer> PrologixController::ask_to_talk(int wait_ms, Deadline deadline,
                                                            Deadline::clock::time_point& gives_up) {
    const int timeout = std::clamp(wait_ms, 1, prologix::max_read_timeout_ms);
    std::string commands;
    if (timeout != read_timeout_ms_) commands = "++read_tmo_ms " + std::to_string(timeout) + "\n";
    commands += "++read eoi\n";
    if (auto failed = send(commands, deadline)) return failed;
    read_timeout_ms_ = timeout;
    gives_up = Deadline::clock::now() + std::chrono::milliseconds(timeout + give_up_margin_ms);
    return std::nullopt;
}

GpibTransfer PrologixController::write(const GpibAddress& to, std::string_view message,
                                       int timeout_ms) {
    if (auto failed = fresh()) return *failed;
    const Deadline deadline = Deadline::after_ms(timeout_ms);
    if (auto failed = address(to, deadline)) return *failed;
    if (!message.empty()) {
        if (auto failed = send(prologix::data_line(message), deadline)) return *failed;
    }
    notice_.working();
    GpibTransfer transfer;
    transfer.result = static_cast<int>(message.size());
    return transfer;
}

GpibTransfer PrologixController::read(const GpibAddress& from, std::size_t max_bytes,
                                      int timeout_ms, std::string_view terminator) {
    if (mid_reply_ != from) {
        if (auto failed = fresh()) return *failed;
    }
    const Deadline deadline = Deadline::after_ms(timeout_ms);
    auto gives_up = deadline.when();
    if (mid_reply_ != from) {
        // With no time at all there is no asking: a reply would come too late.
        if (timeout_ms == 0) return timed_out_read();
        if (auto failed = address(from, deadline)) return *failed;
        if (auto failed = ask_to_talk(timeout_ms, deadline, gives_up)) return *failed;
    }
    mid_reply_.reset();
    while (true) {
        if (auto reply = take_reply(received_, terminator, max_bytes)) {
            if (!reply->ends_reply) mid_reply_ = from;
            notice_.working();
            GpibTransfer transfer;
            transfer.result = static_cast<int>(reply->bytes.size());
            transfer.data = std::move(reply->bytes);
            return transfer;
        }
        const StreamResult got =
            stream_.receive_some(received_, deadline.earlier(Deadline::at(gives_up)));
        if (got.status == StreamStatus::ok) continue;
        if (got.status != StreamStatus::timed_out) return lost(got);
        if (deadline.passed()) {
            // Part of a reply came: the next read of this instrument takes the rest.
            if (!received_.empty()) mid_reply_ = from;
            return timed_out_read();
        }
        if (received_.empty()) {
            // The controller gave up at its own limit with time left: ask again.
            if (auto failed = ask_to_talk(deadline.remaining_ms(), deadline, gives_up))
                return *failed;
        } else {
            gives_up = deadline.when();
        }
    }
}

}  // namespace benchrig::gpib_resources
