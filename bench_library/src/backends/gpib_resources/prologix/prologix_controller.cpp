#include "backends/gpib_resources/prologix/prologix_controller.hpp"

#include <algorithm>
#include <utility>

#include "backends/gpib_resources/links/overloaded.hpp"
#include "backends/gpib_resources/links/reply_framing.hpp"
#include "os/serial_line.hpp"
#include "protocols/prologix_protocol.hpp"

namespace benchrig::gpib_resources {

namespace {

// How long after its read timeout the controller is taken to have given
// up: the time for its silence to be sure, before it is asked again.
constexpr int give_up_margin_ms = 50;
// A GPIB-USB controller takes any speed; a real serial line wants one.
constexpr SerialLine prologix_line{.baud_rate = 115200};
// The longest version line taken from a controller.
constexpr std::size_t max_version_line = 256;
// The longest line taken as a serial poll's answer.
constexpr std::size_t max_status_line = 64;
// What a call takes of bytes that came unasked before it goes on as if the
// controller were somewhere unknown in what it sends.
constexpr std::size_t max_stale_bytes = 1u << 16;

}  // namespace

PrologixController::PrologixController(InterfaceResource interface, int connect_timeout_ms,
                                       std::string where)
    : interface_(std::move(interface)),
      connect_timeout_ms_(connect_timeout_ms),
      notice_(std::move(where)) {
    std::visit(Overloaded{
                   [&](const PrologixTcpInterface& tcp) { lookup_.emplace(tcp.host); },
                   [](const PrologixSerialInterface&) {},
               },
               interface_);
}

std::optional<GpibTransfer> PrologixController::open() {
    if (stream_.is_open()) return std::nullopt;
    const Deadline deadline = Deadline::after_ms(connect_timeout_ms_);
    std::string cause;
    Opened opened;
    std::visit(Overloaded{
                   [&](const PrologixTcpInterface& tcp) {
                       const HostLookup::Result found = lookup_->resolve(deadline);
                       if (found.addresses.empty()) {
                           cause = "cannot resolve " + tcp.host + ": " + found.cause;
                           return;
                       }
                       opened = connect_tcp(found.addresses, tcp.port, deadline);
                       if (!opened.cause.empty()) {
                           cause = "cannot connect to " + tcp.host + ":" +
                                   std::to_string(tcp.port) + ": " + opened.cause;
                       }
                   },
                   [&](const PrologixSerialInterface& serial) {
                       opened = open_serial(serial.device, prologix_line, LineOpen::shared);
                       cause = opened.cause;
                   },
               },
               interface_);
    if (cause.empty()) {
        stream_ = std::move(opened.stream);
        addressed_.reset();
        read_timeout_ms_ = -1;
        received_.clear();
        mid_reply_.reset();
        owed_.reset();
        version_line_.clear();
        std::string setup(prologix::open_commands);
        setup += prologix::version_command;
        const StreamResult sent = stream_.send_all(setup, deadline);
        StreamResult got = sent;
        std::string answer;
        while (got.status == StreamStatus::ok && answer.find('\n') == std::string::npos &&
               answer.size() <= max_version_line)
            got = stream_.receive_some(answer, deadline);
        const std::size_t end = answer.find('\n');
        if (got.status == StreamStatus::ok && end != std::string::npos) {
            version_line_ = answer.substr(0, end + 1);
            received_ = answer.substr(end + 1);
            return std::nullopt;
        }
        stream_.close();
        if (sent.status != StreamStatus::ok) {
            cause = sent.status == StreamStatus::timed_out
                        ? "the controller took no settings in time"
                        : "cannot set the controller up: " + sent.cause;
        } else if (got.status == StreamStatus::ok) {
            cause = "the controller's answer to ++ver is no line";
        } else {
            cause = got.status == StreamStatus::timed_out
                        ? "the controller did not answer ++ver in time"
                        : "the controller closed the connection at its set-up (" + got.cause + ")";
        }
    }
    return notice_.fault(Step::connect, BENCHRIG_E_NO_LISTENER, cause);
}

GpibTransfer PrologixController::lost(Step step, const StreamResult& result) {
    stream_.close();
    mid_reply_.reset();
    owed_.reset();
    const std::string cause = result.status == StreamStatus::closed
                                  ? "the controller closed the connection (" + result.cause + ")"
                                  : "the connection to the controller failed: " + result.cause;
    return notice_.fault(step, BENCHRIG_E_NO_LISTENER, cause);
}

std::optional<GpibTransfer> PrologixController::ready(const GpibAddress& to, bool reading,
                                                      Step step, Deadline deadline) {
    if (auto failed = open()) return failed;
    // A read of the instrument that owes a reply goes on waiting for it
    // (and finds a close in the middle of it as it reads).
    if (reading && owed_ == to) return std::nullopt;
    // A controller that sent more than a reply's worth unasked is not at a
    // known place in what it sends: it is opened again too.
    const std::size_t before = received_.size();
    if (stream_.take_waiting(received_, max_stale_bytes).status != StreamStatus::ok ||
        received_.size() - before >= max_stale_bytes) {
        stream_.close();
        return open();
    }
    if (owed_) return settle(step, deadline);
    received_.clear();
    mid_reply_.reset();
    return std::nullopt;
}

std::optional<GpibTransfer> PrologixController::settle(Step step, Deadline deadline) {
    const GpibAddress owing = *owed_;
    mid_reply_.reset();
    // A version line with no text would be found in any reply: a new
    // connection is the known state then.
    if (version_line_.find_first_not_of("\r\n") == std::string::npos) {
        stream_.close();
        return open();
    }
    if (auto failed = address(step, owing, deadline)) return failed;
    std::string commands(prologix::clear_command);
    commands += prologix::version_command;
    if (auto failed = send(step, commands, deadline)) return failed;
    // The controller answers ++ver once its read is over, after the last of
    // what the read brought: all before the version line is dropped.
    bool looked = false;
    while (true) {
        if (received_.find(version_line_) != std::string::npos) {
            received_.clear();  // nothing was asked after ++ver
            owed_.reset();
            return std::nullopt;
        }
        // Only the start of a version line needs keeping while it is looked for.
        if (received_.size() > version_line_.size())
            received_.erase(0, received_.size() - version_line_.size());
        if (looked && deadline.passed()) break;
        looked = true;
        const StreamResult got = stream_.receive_some(received_, deadline);
        if (got.status == StreamStatus::timed_out) break;
        if (got.status != StreamStatus::ok) return lost(step, got);
    }
    // Still reading: the controller is opened again at the next call.
    stream_.close();
    std::string cause = "the controller did not end its read of ";
    cause += named(owing);
    cause += " in time";
    return notice_.fault(step, BENCHRIG_E_TIMEOUT, std::move(cause));
}

std::optional<GpibTransfer> PrologixController::send(Step step, std::string_view bytes,
                                                     Deadline deadline) {
    const StreamResult sent = stream_.send_all(bytes, deadline);
    if (sent.status == StreamStatus::ok) return std::nullopt;
    if (sent.status != StreamStatus::timed_out) return lost(step, sent);
    // Part of a line may be out, so the controller starts again from open.
    stream_.close();
    const std::string cause = "the controller took nothing in time";
    return notice_.fault(step, BENCHRIG_E_TIMEOUT, cause);
}

std::optional<GpibTransfer> PrologixController::address(Step step, const GpibAddress& address,
                                                        Deadline deadline) {
    if (addressed_ == address) return std::nullopt;
    if (auto failed =
            send(step, prologix::address_command(address.primary, address.secondary), deadline))
        return failed;
    addressed_ = address;
    return std::nullopt;
}

std::optional<GpibTransfer> PrologixController::ask_to_talk(int wait_ms, Deadline deadline) {
    const int timeout = std::clamp(wait_ms, 1, prologix::max_read_timeout_ms);
    std::string commands;
    if (timeout != read_timeout_ms_) commands = "++read_tmo_ms " + std::to_string(timeout) + "\n";
    commands += "++read eoi\n";
    if (auto failed = send(Step::read, commands, deadline)) return failed;
    read_timeout_ms_ = timeout;
    gives_up_ = Deadline::clock::now() + std::chrono::milliseconds(timeout + give_up_margin_ms);
    return std::nullopt;
}

GpibTransfer PrologixController::write(const GpibAddress& to, std::string_view message,
                                       int timeout_ms) {
    const Deadline deadline = Deadline::after_ms(timeout_ms);
    if (auto failed = ready(to, false, Step::write, deadline)) return *failed;
    if (auto failed = address(Step::write, to, deadline)) return *failed;
    if (!message.empty()) {
        if (auto failed = send(Step::write, prologix::data_line(message), deadline)) return *failed;
    }
    notice_.working(Step::write);
    GpibTransfer transfer;
    transfer.result = static_cast<int>(message.size());
    return transfer;
}

GpibTransfer PrologixController::read(const GpibAddress& from, std::size_t max_bytes,
                                      int timeout_ms, std::string_view terminator) {
    const Deadline deadline = Deadline::after_ms(timeout_ms);
    if (auto failed = ready(from, true, Step::read, deadline)) return *failed;
    auto gives_up = deadline.when();
    if (mid_reply_ != from) {
        if (owed_ == from && Deadline::clock::now() < gives_up_) {
            // The controller is still at the read that gave up: its reply
            // is waited for, not asked for twice.
            gives_up = gives_up_;
        } else {
            // With no time at all there is no asking: a reply would come too late.
            if (timeout_ms == 0) return timed_out_read();
            if (auto failed = address(Step::read, from, deadline)) return *failed;
            if (auto failed = ask_to_talk(timeout_ms, deadline)) return *failed;
            gives_up = gives_up_;
        }
    }
    mid_reply_.reset();
    bool looked = false;
    while (true) {
        if (auto reply = take_reply(received_, terminator, max_bytes)) {
            if (reply->ends_reply) {
                owed_.reset();
            } else {
                mid_reply_ = from;
                owed_ = from;
            }
            notice_.working(Step::read);
            GpibTransfer transfer;
            transfer.result = static_cast<int>(reply->bytes.size());
            transfer.data = std::move(reply->bytes);
            return transfer;
        }
        StreamResult got{StreamStatus::timed_out, {}};
        // Checked whatever arrives, so that bytes that keep coming without
        // making a reply do not hold the read past its deadline.
        if (!looked || !deadline.passed())
            got = stream_.receive_some(received_, deadline.earlier(Deadline::at(gives_up)));
        looked = true;
        if (got.status == StreamStatus::ok) continue;
        if (got.status != StreamStatus::timed_out) return lost(Step::read, got);
        if (deadline.passed()) {
            // Part of a reply came: the next read of this instrument takes the rest.
            if (!received_.empty()) mid_reply_ = from;
            owed_ = from;
            return timed_out_read();
        }
        if (received_.empty()) {
            // The controller gave up at its own limit with time left: ask again.
            if (auto failed = address(Step::read, from, deadline)) return *failed;
            if (auto failed = ask_to_talk(deadline.remaining_ms(), deadline)) return *failed;
            gives_up = gives_up_;
        } else {
            gives_up = deadline.when();
        }
    }
}

GpibTransfer PrologixController::serial_poll(const GpibAddress& address_of, int timeout_ms) {
    const Deadline deadline = Deadline::after_ms(timeout_ms);
    if (auto failed = ready(address_of, false, Step::read, deadline)) return *failed;
    if (auto failed = address(Step::read, address_of, deadline)) return *failed;
    if (auto failed = send(Step::read, prologix::serial_poll_command, deadline)) return *failed;
    std::size_t end;
    bool looked = false;
    while ((end = received_.find('\n')) == std::string::npos) {
        StreamResult got{StreamStatus::timed_out, {}};
        if (!looked || !deadline.passed()) got = stream_.receive_some(received_, deadline);
        looked = true;
        if (got.status == StreamStatus::ok && received_.size() <= max_status_line) continue;
        if (got.status != StreamStatus::ok && got.status != StreamStatus::timed_out)
            return lost(Step::read, got);
        stream_.close();
        return notice_.fault(
            Step::read, BENCHRIG_E_TIMEOUT,
            "the controller gave no status byte of " + named(address_of) + " in time");
    }
    const std::string line = received_.substr(0, end);
    received_.erase(0, end + 1);
    int status = -1;
    const std::size_t first = line.find_first_not_of(' ');
    const std::size_t last = line.find_last_not_of(" \r");
    if (first != std::string::npos && last != std::string::npos) {
        const std::string digits = line.substr(first, last - first + 1);
        if (!digits.empty() && digits.size() <= 3 &&
            digits.find_first_not_of("0123456789") == std::string::npos)
            status = std::stoi(digits);
    }
    if (status < 0 || status > 255) {
        stream_.close();
        return notice_.fault(Step::read, BENCHRIG_E_NO_LISTENER,
                             "the controller's answer to ++spoll is no status byte");
    }
    notice_.working(Step::read);
    GpibTransfer transfer;
    transfer.result = status;
    return transfer;
}

GpibTransfer PrologixController::device_clear(const GpibAddress& to, int timeout_ms) {
    const Deadline deadline = Deadline::after_ms(timeout_ms);
    if (auto failed = ready(to, false, Step::write, deadline)) return *failed;
    if (auto failed = address(Step::write, to, deadline)) return *failed;
    if (auto failed = send(Step::write, prologix::clear_command, deadline)) return *failed;
    notice_.working(Step::write);
    return GpibTransfer{};
}

}  // namespace benchrig::gpib_resources
