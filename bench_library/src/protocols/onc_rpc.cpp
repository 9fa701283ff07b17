#include "protocols/onc_rpc.hpp"

#include <chrono>

namespace benchrig::rpc {

namespace {

constexpr std::uint32_t rpc_version = 2;
constexpr std::uint32_t message_call = 0;
constexpr std::uint32_t message_reply = 1;
constexpr std::uint32_t reply_accepted = 0;
constexpr std::uint32_t reply_denied = 1;
constexpr std::uint32_t auth_none = 0;
constexpr std::uint32_t rejected_rpc_mismatch = 0;
constexpr std::uint32_t last_fragment = 0x80000000u;
// An authentication body is at most 400 bytes.
constexpr std::size_t max_auth_body = 400;

std::uint32_t big_endian(std::string_view bytes) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[3]));
}

}  // namespace

void XdrWriter::u32(std::uint32_t value) {
    bytes_.push_back(static_cast<char>(value >> 24));
    bytes_.push_back(static_cast<char>(value >> 16));
    bytes_.push_back(static_cast<char>(value >> 8));
    bytes_.push_back(static_cast<char>(value));
}

void XdrWriter::opaque(std::string_view bytes) {
    u32(static_cast<std::uint32_t>(bytes.size()));
    bytes_.append(bytes);
    bytes_.append((4 - bytes.size() % 4) % 4, '\0');
}

std::uint32_t XdrReader::u32() {
    if (!ok_ || bytes_.size() - at_ < 4) {
        ok_ = false;
        return 0;
    }
    const std::uint32_t value = big_endian(bytes_.substr(at_, 4));
    at_ += 4;
    return value;
}

std::string XdrReader::opaque(std::size_t max_size) {
    const std::uint32_t size = u32();
    const std::size_t padded = size + (4 - size % 4) % 4;
    if (!ok_ || size > max_size || bytes_.size() - at_ < padded) {
        ok_ = false;
        return {};
    }
    std::string value(bytes_.substr(at_, size));
    at_ += padded;
    return value;
}

std::string record(std::string_view message) {
    XdrWriter header;
    header.u32(last_fragment | static_cast<std::uint32_t>(message.size()));
    std::string framed = header.take();
    framed.append(message);
    return framed;
}

RecordStatus take_record(std::string& received, std::string& message, std::size_t max_size) {
    // The fragments' headers are walked first, and the record is joined
    // only once it is whole: a record that comes in many receives is not
    // copied again at each of them.
    std::size_t size = 0;
    std::size_t at = 0;
    std::size_t fragments = 0;
    while (true) {
        if (received.size() - at < 4) return RecordStatus::incomplete;
        const std::uint32_t header = big_endian(std::string_view(received).substr(at, 4));
        const std::size_t length = header & ~last_fragment;
        if (size + length > max_size || ++fragments > max_fragments(max_size))
            return RecordStatus::too_long;
        if (received.size() - at - 4 < length) return RecordStatus::incomplete;
        size += length;
        at += 4 + length;
        if (header & last_fragment) break;
    }
    message.clear();
    message.reserve(size);
    for (std::size_t from = 0; from < at;) {
        const std::size_t length =
            big_endian(std::string_view(received).substr(from, 4)) & ~last_fragment;
        message.append(received, from + 4, length);
        from += 4 + length;
    }
    received.erase(0, at);
    return RecordStatus::whole;
}

std::string call_message(std::uint32_t xid, std::uint32_t program, std::uint32_t version,
                         std::uint32_t procedure, std::string_view arguments) {
    XdrWriter call;
    call.u32(xid);
    call.u32(message_call);
    call.u32(rpc_version);
    call.u32(program);
    call.u32(version);
    call.u32(procedure);
    for (int auth = 0; auth < 2; ++auth) {  // credentials, then verifier
        call.u32(auth_none);
        call.opaque({});
    }
    std::string message = call.take();
    message.append(arguments);
    return message;
}

std::optional<Reply> parse_reply(std::string_view message) {
    XdrReader in(message);
    Reply reply;
    reply.xid = in.u32();
    if (in.u32() != message_reply || !in.ok()) return std::nullopt;
    const std::uint32_t state = in.u32();
    if (state == reply_denied) return in.ok() ? std::optional(reply) : std::nullopt;
    if (state != reply_accepted) return std::nullopt;
    in.u32();  // verifier flavour
    in.opaque(max_auth_body);
    reply.accepted = true;
    const std::uint32_t status = in.u32();
    if (!in.ok() || status > static_cast<std::uint32_t>(AcceptStatus::system_error))
        return std::nullopt;
    reply.status = static_cast<AcceptStatus>(status);
    if (reply.status == AcceptStatus::success) reply.results = std::string(in.rest());
    return reply;
}

std::optional<Call> parse_call(std::string_view message, std::uint32_t& xid) {
    XdrReader in(message);
    Call call;
    call.xid = xid = in.u32();
    if (in.u32() != message_call || in.u32() != rpc_version) return std::nullopt;
    call.program = in.u32();
    call.version = in.u32();
    call.procedure = in.u32();
    for (int auth = 0; auth < 2; ++auth) {
        in.u32();
        in.opaque(max_auth_body);
    }
    if (!in.ok()) return std::nullopt;
    call.arguments = std::string(in.rest());
    return call;
}

std::string accepted_reply(std::uint32_t xid, AcceptStatus status, std::string_view results,
                           std::uint32_t served_version) {
    XdrWriter reply;
    reply.u32(xid);
    reply.u32(message_reply);
    reply.u32(reply_accepted);
    reply.u32(auth_none);
    reply.opaque({});
    reply.u32(static_cast<std::uint32_t>(status));
    if (status == AcceptStatus::program_mismatch) {
        reply.u32(served_version);
        reply.u32(served_version);
    }
    std::string message = reply.take();
    if (status == AcceptStatus::success) message.append(results);
    return message;
}

std::string version_mismatch_reply(std::uint32_t xid) {
    XdrWriter reply;
    reply.u32(xid);
    reply.u32(message_reply);
    reply.u32(reply_denied);
    reply.u32(rejected_rpc_mismatch);
    reply.u32(rpc_version);
    reply.u32(rpc_version);
    return reply.take();
}

std::string describe(AcceptStatus status) {
    switch (status) {
        case AcceptStatus::success:
            return "success";
        case AcceptStatus::program_unavailable:
            return "the program is not served there";
        case AcceptStatus::program_mismatch:
            return "the program's version is not served there";
        case AcceptStatus::procedure_unavailable:
            return "the procedure is not served there";
        case AcceptStatus::garbage_arguments:
            return "the server could not decode the call";
        case AcceptStatus::system_error:
            return "the server failed";
    }
    return "unknown status";
}

Client::Client()
    // Distinct xids across connections and processes keep a stray reply
    // from ever matching a new call.
    : next_xid_(
          static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count())) {
}

Client::Outcome Client::call(std::uint32_t program, std::uint32_t version, std::uint32_t procedure,
                             std::string_view arguments, Deadline deadline) {
    using Kind = Outcome::Kind;
    const std::uint32_t xid = next_xid_++;
    const StreamResult sent = stream_.send_all(
        record(call_message(xid, program, version, procedure, arguments)), deadline);
    if (sent.status == StreamStatus::timed_out) {
        // Part of a record may be out, which leaves the stream unframed.
        close();
        return {Kind::timed_out, {}, {}};
    }
    const auto lost = [this](std::string cause) {
        close();
        return Outcome{Kind::lost, {}, std::move(cause)};
    };
    if (sent.status != StreamStatus::ok) return lost(sent.cause);
    bool looked = false;
    while (true) {
        std::string message;
        const RecordStatus framed = take_record(received_, message, max_reply_size);
        if (framed == RecordStatus::too_long)
            return lost("a reply too long, or in too many fragments, to take");
        if (framed == RecordStatus::whole) {
            const std::optional<Reply> reply = parse_reply(message);
            if (!reply) return lost("a reply that is no RPC reply");
            if (reply->xid != xid) continue;  // for an earlier call that timed out
            if (!reply->accepted) return {Kind::refused, {}, "the server denied the call"};
            if (reply->status != AcceptStatus::success)
                return {Kind::refused, {}, describe(reply->status)};
            return {Kind::done, reply->results, {}};
        }
        // Checked whatever arrives: a peer that keeps sending bytes that
        // make no reply to this call must not hold it past its deadline.
        // (The first look is made however late it is.)
        if (looked && deadline.passed()) return {Kind::timed_out, {}, {}};
        looked = true;
        const StreamResult got = stream_.receive_some(received_, deadline);
        if (got.status == StreamStatus::timed_out) return {Kind::timed_out, {}, {}};
        if (got.status != StreamStatus::ok) return lost(got.cause);
    }
}

void Client::notice_closed() {
    if (!stream_.is_open()) return;
    // At most one reply's worth: the rest waits in the socket for the call.
    if (stream_.take_waiting(received_, max_reply_size).status != StreamStatus::ok) close();
}

}  // namespace benchrig::rpc
