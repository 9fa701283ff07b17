// ONC RPC version 2 over TCP, as much as VXI-11 and the port mapper need:
// XDR encoding of the types they use, record marking, call and reply
// messages (AUTH_NONE only), and a client that makes one call at a time on
// a stream. The served VXI-11 instruments use the same pieces.
#ifndef BENCHRIG_PROTOCOLS_ONC_RPC_HPP
#define BENCHRIG_PROTOCOLS_ONC_RPC_HPP

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "os/byte_stream.hpp"
#include "os/deadline.hpp"

namespace benchrig::rpc {

class XdrWriter {
  public:
    void u32(std::uint32_t value);
    void i32(std::int32_t value) { u32(static_cast<std::uint32_t>(value)); }
    void boolean(bool value) { u32(value ? 1 : 0); }
    // Variable-length opaque data and strings: the length, the bytes, and
    // zeros to a multiple of four.
    void opaque(std::string_view bytes);
    const std::string& bytes() const { return bytes_; }
    std::string take() { return std::move(bytes_); }

  private:
    std::string bytes_;
};

// Reads XDR; a read past the end, or an opaque longer than its limit,
// leaves the reader failed and gives zeros from then on.
class XdrReader {
  public:
    explicit XdrReader(std::string_view bytes) : bytes_(bytes) {}
    std::uint32_t u32();
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    bool boolean() { return u32() != 0; }
    std::string opaque(std::size_t max_size);
    bool ok() const { return ok_; }
    std::string_view rest() const { return bytes_.substr(at_); }

  private:
    std::string_view bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

// Record marking: one message as one last fragment.
std::string record(std::string_view message);

enum class RecordStatus { incomplete, whole, too_long };
// Takes the first whole record (its fragments joined) from the front of
// `received` into `message`. A record over `max_size` bytes is too_long, and
// so is one in more fragments than max_fragments(max_size): empty fragments
// that never end a record would otherwise hold its reader for ever.
RecordStatus take_record(std::string& received, std::string& message, std::size_t max_size);
// The most fragments a record of at most `max_size` bytes may come in: as
// many as fragments of 256 bytes would need, and a few more.
constexpr std::size_t max_fragments(std::size_t max_size) { return 16 + max_size / 256; }

inline constexpr std::uint32_t protocol_tcp = 6;

// The port mapper, version 2.
inline constexpr std::uint32_t port_mapper_program = 100000;
inline constexpr std::uint32_t port_mapper_version = 2;
inline constexpr std::uint16_t port_mapper_port = 111;
enum PortMapperProcedure : std::uint32_t { pmap_set = 1, pmap_unset = 2, pmap_getport = 3 };

// What a server says of a call it accepted, or that it refused it.
enum class AcceptStatus : std::uint32_t {
    success = 0,
    program_unavailable = 1,
    program_mismatch = 2,
    procedure_unavailable = 3,
    garbage_arguments = 4,
    system_error = 5,
};

std::string call_message(std::uint32_t xid, std::uint32_t program, std::uint32_t version,
                         std::uint32_t procedure, std::string_view arguments);

struct Reply {
    std::uint32_t xid = 0;
    bool accepted = false;  // false: denied (RPC version or authentication)
    AcceptStatus status = AcceptStatus::success;
    std::string results{};  // of a successful call
};
std::optional<Reply> parse_reply(std::string_view message);

struct Call {
    std::uint32_t xid = 0;
    std::uint32_t program = 0;
    std::uint32_t version = 0;
    std::uint32_t procedure = 0;
    std::string arguments{};
};
// A call of RPC version 2, or nothing (another version, or no call at all;
// `xid` is then set when it could be read, for the denial).
std::optional<Call> parse_call(std::string_view message, std::uint32_t& xid);

// A reply that accepts a call with `status`; a program mismatch carries
// the one version served as its lowest and highest.
std::string accepted_reply(std::uint32_t xid, AcceptStatus status, std::string_view results = {},
                           std::uint32_t served_version = 1);
// A reply denying a call of another RPC version.
std::string version_mismatch_reply(std::uint32_t xid);

// "the program is not served there", for messages.
std::string describe(AcceptStatus status);

// One RPC conversation on a stream: a call at a time, its reply matched by
// xid, so that a reply that came too late for an earlier call is dropped.
class Client {
  public:
    Client();
    bool is_open() const { return stream_.is_open(); }
    void close() {
        stream_.close();
        received_.clear();
    }
    void adopt(ByteStream stream) {
        stream_ = std::move(stream);
        received_.clear();
    }
    // Between calls: takes what has come since (replies too late for their
    // calls, which the next call drops by their xid) and closes the stream
    // when the peer has closed it, so that it is made again before the
    // next call rather than that call failing.
    void notice_closed();

    struct Outcome {
        enum class Kind { done, timed_out, lost, refused } kind = Kind::done;
        std::string results{};  // done: the procedure's results
        std::string cause{};    // lost, refused: why
    };
    Outcome call(std::uint32_t program, std::uint32_t version, std::uint32_t procedure,
                 std::string_view arguments, Deadline deadline);

  private:
    ByteStream stream_{};
    std::string received_{};
    std::uint32_t next_xid_;
};

// The largest reply the client takes: a VXI-11 read of 1 MiB and its framing.
inline constexpr std::size_t max_reply_size = (1u << 20) + 1024;

}  // namespace benchrig::rpc

#endif
