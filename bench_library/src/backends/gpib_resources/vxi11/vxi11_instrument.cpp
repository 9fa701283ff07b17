#include "backends/gpib_resources/vxi11/vxi11_instrument.hpp"

#include <algorithm>
#include <utility>

#include "backends/gpib_resources/links/reply_framing.hpp"
#include "protocols/port_mapper.hpp"
#include "protocols/vxi11_protocol.hpp"

namespace benchrig::gpib_resources {

namespace {

using Kind = rpc::Client::Outcome::Kind;

std::uint32_t milliseconds(int timeout_ms) {
    return static_cast<std::uint32_t>(std::max(timeout_ms, 0));
}

// How long destroying the link may take when the instrument goes.
constexpr int destroy_timeout_ms = 500;

}  // namespace

Vxi11Instrument::Vxi11Instrument(Vxi11Resource resource, LinkSetup setup, int lock_timeout_ms)
    : resource_(std::move(resource)),
      setup_(std::move(setup)),
      lookup_(resource_.host),
      lock_timeout_ms_(lock_timeout_ms),
      notice_(setup_.where) {}

Vxi11Instrument::~Vxi11Instrument() {
    if (!link_ || !core_.is_open()) return;
    try {
        core_.call(vxi11::core_program, vxi11::core_version, vxi11::destroy_link,
                   vxi11::encode_link(*link_),
                   Deadline::after_ms(std::min(setup_.connect_timeout_ms, destroy_timeout_ms)));
    } catch (...) {
        // The connection closes all the same, which frees the lock too.
    }
}

std::optional<GpibTransfer> Vxi11Instrument::connect() {
    core_.notice_closed();
    if (link_ && core_.is_open()) return std::nullopt;
    link_.reset();
    core_.close();
    received_.clear();
    received_ends_ = false;
    owed_ = false;
    // Lookup, port mapper, connection and link share the connect time.
    const Deadline deadline = Deadline::after_ms(setup_.connect_timeout_ms);
    const HostLookup::Result found = lookup_.resolve(deadline);
    if (found.addresses.empty())
        return notice_.fault(Step::connect, BENCHRIG_E_NO_LISTENER,
                             "cannot resolve " + resource_.host + ": " + found.cause);
    const port_mapper::Answer port =
        port_mapper::tcp_port(found.addresses, vxi11::core_program, vxi11::core_version, deadline);
    if (!port.cause.empty())
        return notice_.fault(Step::connect, BENCHRIG_E_NO_LISTENER,
                             resource_.host + ": " + port.cause);
    if (port.value == 0 || port.value > 65535) {
        return notice_.fault(
            Step::connect, BENCHRIG_E_NO_LISTENER,
            resource_.host + ": no VXI-11 server is registered with its port mapper");
    }
    Opened opened = connect_tcp(found.addresses, static_cast<std::uint16_t>(port.value), deadline);
    if (!opened.cause.empty()) {
        return notice_.fault(Step::connect, BENCHRIG_E_NO_LISTENER,
                             "cannot connect to " + resource_.host + ":" +
                                 std::to_string(port.value) + ": " + opened.cause);
    }
    core_.adopt(std::move(opened.stream));
    vxi11::CreateLinkParms parms;
    parms.device = resource_.device;
    // A session's lock is taken with the link; the wait for another
    // link's comes beside the connect time.
    parms.lock_device = setup_.session_lock;
    parms.lock_timeout = setup_.session_lock ? milliseconds(lock_timeout_ms_) : 0;
    const Deadline linked = setup_.session_lock
                                ? Deadline::after_ms(deadline.remaining_ms() + lock_timeout_ms_)
                                : deadline;
    const rpc::Client::Outcome outcome = core_.call(
        vxi11::core_program, vxi11::core_version, vxi11::create_link, vxi11::encode(parms), linked);
    if (outcome.kind != Kind::done) {
        return drop(Step::connect, outcome.kind == Kind::timed_out
                                       ? "no answer to create_link in time"
                                       : "create_link failed: " + outcome.cause);
    }
    vxi11::CreateLinkResp made;
    if (!vxi11::decode(outcome.results, made))
        return drop(Step::connect, "create_link gave a reply that makes no sense");
    if (made.error == vxi11::device_locked) {
        link_.reset();
        core_.close();
        return notice_.fault(Step::connect, BENCHRIG_E_UNREACHABLE,
                             "device " + resource_.device +
                                 " is locked by another link: no lock within " +
                                 std::to_string(lock_timeout_ms_) + " ms (" +
                                 vxi11::describe_error(made.error) + ")");
    }
    if (made.error != vxi11::no_error) {
        // Checked, unlike some clients: without a link there is no device.
        return drop(Step::connect, "no link to device " + resource_.device + ": " +
                                       vxi11::describe_error(made.error));
    }
    link_ = made.link;
    max_write_ = std::max<std::uint32_t>(made.max_recv_size, 1);
    return std::nullopt;
}

GpibTransfer Vxi11Instrument::drop(Step step, std::string cause) {
    link_.reset();
    core_.close();
    return notice_.fault(step, BENCHRIG_E_NO_LISTENER, std::move(cause));
}

GpibTransfer Vxi11Instrument::failed_call(const rpc::Client::Outcome& outcome,
                                          std::string_view call, Step step) {
    if (outcome.kind == Kind::timed_out) {
        // The connection holds; the reply, when it comes, is dropped by its xid.
        if (step == Step::read) {
            owed_ = true;
            return timed_out_read();
        }
        return notice_.fault(step, BENCHRIG_E_TIMEOUT,
                             "no answer to " + std::string(call) + " in time");
    }
    return drop(step, outcome.kind == Kind::lost
                          ? "the connection broke (" + outcome.cause + ")"
                          : std::string(call) + " refused: " + outcome.cause);
}

GpibTransfer Vxi11Instrument::device_error(std::uint32_t error, std::string_view call, Step step) {
    if (error == vxi11::io_timeout) {
        if (step == Step::read) {
            owed_ = true;
            return timed_out_read();
        }
        return notice_.fault(
            step, BENCHRIG_E_TIMEOUT,
            "the device took no message in time (" + vxi11::describe_error(error) + ")");
    }
    if (error == vxi11::device_locked) {
        return notice_.fault(step, BENCHRIG_E_UNREACHABLE,
                             std::string(call) + ": " + vxi11::describe_error(error) +
                                 ", which did not free it in time");
    }
    if (error == vxi11::invalid_link) link_.reset();  // made again at the next call
    if (error == vxi11::not_supported) {
        return notice_.fault(step, BENCHRIG_E_NOT_IMPLEMENTED,
                             std::string(call) + ": " + vxi11::describe_error(error));
    }
    return notice_.fault(step, BENCHRIG_E_NO_LISTENER,
                         std::string(call) + ": " + vxi11::describe_error(error));
}

Vxi11Instrument::Generic Vxi11Instrument::generic_call(vxi11::Procedure procedure,
                                                       std::string_view name, Step step,
                                                       Deadline deadline) {
    vxi11::GenericParms parms;
    parms.link = *link_;
    parms.flags = vxi11::flag_waitlock;
    parms.lock_timeout = milliseconds(deadline.remaining_ms());
    parms.io_timeout = milliseconds(deadline.remaining_ms());
    const rpc::Client::Outcome outcome = core_.call(vxi11::core_program, vxi11::core_version,
                                                    procedure, vxi11::encode(parms), deadline);
    Generic generic;
    if (outcome.kind == Kind::refused) {
        // A server without the procedure: no fault of the connection, so no
        // line; its caller says what it means.
        GpibTransfer refused;
        refused.result = BENCHRIG_E_NOT_IMPLEMENTED;
        refused.failure = std::string(name) + " refused: " + outcome.cause;
        generic.failed = std::move(refused);
    } else if (outcome.kind != Kind::done) {
        generic.failed = failed_call(outcome, name, step);
    } else {
        generic.results = outcome.results;
    }
    return generic;
}

std::optional<GpibTransfer> Vxi11Instrument::clear_owed(Deadline deadline) {
    if (!owed_) return std::nullopt;
    Generic cleared = generic_call(vxi11::device_clear, "device_clear", Step::write, deadline);
    owed_ = false;
    std::uint32_t error = 0;
    if (cleared.failed) {
        // A server or device that cannot clear is written to all the same,
        // as before: an IEEE 488.2 instrument drops its reply on the new
        // message.
        if (cleared.failed->result == BENCHRIG_E_NOT_IMPLEMENTED) return std::nullopt;
        owed_ = true;
        return cleared.failed;
    }
    if (!vxi11::decode_error(cleared.results, error))
        return drop(Step::write, "device_clear gave a reply that makes no sense");
    if (error != vxi11::no_error && error != vxi11::not_supported)
        return device_error(error, "device_clear", Step::write);
    return std::nullopt;
}

GpibTransfer Vxi11Instrument::serial_poll(int timeout_ms) {
    if (auto failed = connect()) return *failed;
    Generic polled = generic_call(vxi11::device_readstb, "device_readstb", Step::read,
                                  Deadline::after_ms(timeout_ms));
    if (polled.failed) return *polled.failed;
    vxi11::ReadStbResp status;
    if (!vxi11::decode(polled.results, status))
        return drop(Step::read, "device_readstb gave a reply that makes no sense");
    if (status.error != vxi11::no_error)
        return device_error(status.error, "device_readstb", Step::read);
    GpibTransfer transfer;
    transfer.result = static_cast<int>(status.stb & 0xff);
    return transfer;
}

GpibTransfer Vxi11Instrument::device_clear(int timeout_ms) {
    if (auto failed = connect()) return *failed;
    Generic cleared = generic_call(vxi11::device_clear, "device_clear", Step::write,
                                   Deadline::after_ms(timeout_ms));
    if (cleared.failed) return *cleared.failed;
    std::uint32_t error = 0;
    if (!vxi11::decode_error(cleared.results, error))
        return drop(Step::write, "device_clear gave a reply that makes no sense");
    if (error != vxi11::no_error) return device_error(error, "device_clear", Step::write);
    // The device dropped what it held of a reply: nothing is owed.
    owed_ = false;
    received_.clear();
    received_ends_ = false;
    return GpibTransfer{};
}

GpibTransfer Vxi11Instrument::write(std::string_view message, int timeout_ms) {
    if (auto failed = connect()) return *failed;
    const Deadline deadline = Deadline::after_ms(timeout_ms);
    if (auto failed = clear_owed(deadline)) return *failed;
    received_.clear();
    received_ends_ = false;
    std::string_view rest = message;
    while (!rest.empty()) {
        // Checked whatever the device takes, so that one taking a byte a
        // call does not hold the write past its deadline.
        if (rest.size() < message.size() && deadline.passed())
            return notice_.fault(Step::write, BENCHRIG_E_TIMEOUT,
                                 "the device took no message in time");
        vxi11::WriteParms parms;
        parms.link = *link_;
        parms.io_timeout = milliseconds(deadline.remaining_ms());
        parms.lock_timeout = parms.io_timeout;
        parms.data = std::string(rest.substr(0, max_write_));
        // The last piece ends the message (EOI on a GPIB bus); another
        // link's lock is waited for within the call's time.
        parms.flags =
            vxi11::flag_waitlock | (parms.data.size() == rest.size() ? vxi11::flag_end : 0);
        const rpc::Client::Outcome outcome =
            core_.call(vxi11::core_program, vxi11::core_version, vxi11::device_write,
                       vxi11::encode(parms), deadline);
        if (outcome.kind != Kind::done) return failed_call(outcome, "device_write", Step::write);
        vxi11::WriteResp written;
        if (!vxi11::decode(outcome.results, written) || written.size > parms.data.size())
            return drop(Step::write, "device_write gave a reply that makes no sense");
        if (written.error != vxi11::no_error)
            return device_error(written.error, "device_write", Step::write);
        rest.remove_prefix(written.size);
        if (written.size == 0 && deadline.passed())
            return notice_.fault(Step::write, BENCHRIG_E_TIMEOUT,
                                 "the device took no message in time");
    }
    notice_.working(Step::write);
    GpibTransfer transfer;
    transfer.result = static_cast<int>(message.size());
    return transfer;
}

GpibTransfer Vxi11Instrument::read(std::size_t max_bytes, int timeout_ms) {
    if (auto failed = connect()) return *failed;
    const Deadline deadline = Deadline::after_ms(timeout_ms);
    const std::string& terminator = setup_.output_terminator;
    bool asked = false;
    while (true) {
        if (received_ends_ && received_.empty()) {
            // The device ended a reply with no bytes at all.
            received_ends_ = false;
            owed_ = false;
            notice_.working(Step::read);
            return GpibTransfer{};
        }
        if (auto reply = take_reply(received_, terminator, max_bytes, received_ends_)) {
            // Handed on whole, or with the rest here already: nothing is owed.
            owed_ = !reply->ends_reply && !received_ends_;
            if (received_.empty()) received_ends_ = false;
            notice_.working(Step::read);
            GpibTransfer transfer;
            transfer.result = static_cast<int>(reply->bytes.size());
            transfer.data = std::move(reply->bytes);
            return transfer;
        }
        // Checked whatever the device sends, so that one sending a byte a
        // call does not hold the read past its deadline.
        if (asked && deadline.passed()) {
            owed_ = true;
            return timed_out_read();
        }
        asked = true;
        vxi11::ReadParms parms;
        parms.link = *link_;
        // Enough for the rest of a reply of max_bytes and its terminator
        // (take_reply has handed on any more than that).
        const std::size_t room = max_bytes + terminator.size();
        parms.request_size =
            static_cast<std::uint32_t>(received_.size() < room ? room - received_.size() : 1);
        parms.io_timeout = milliseconds(deadline.remaining_ms());
        parms.lock_timeout = parms.io_timeout;
        parms.flags = vxi11::flag_waitlock;
        if (!terminator.empty()) {
            parms.flags |= vxi11::flag_termchrset;
            parms.term_char = terminator.back();
        }
        const rpc::Client::Outcome outcome =
            core_.call(vxi11::core_program, vxi11::core_version, vxi11::device_read,
                       vxi11::encode(parms), deadline);
        if (outcome.kind != Kind::done) return failed_call(outcome, "device_read", Step::read);
        vxi11::ReadResp got;
        if (!vxi11::decode(outcome.results, got))
            return drop(Step::read, "device_read gave a reply that makes no sense");
        if (got.error != vxi11::no_error) return device_error(got.error, "device_read", Step::read);
        received_ += got.data;
        if (got.reason & (vxi11::reason_end | vxi11::reason_term_char)) received_ends_ = true;
    }
}

}  // namespace benchrig::gpib_resources
