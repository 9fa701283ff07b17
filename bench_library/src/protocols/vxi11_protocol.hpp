// VXI-11's core channel, as the library's client and the served instruments
// speak it: the program, the procedures used, their parameters and results
// with their XDR forms, and the error codes with what each means.
#ifndef BENCHRIG_PROTOCOLS_VXI11_PROTOCOL_HPP
#define BENCHRIG_PROTOCOLS_VXI11_PROTOCOL_HPP

#include <cstdint>
#include <string>
#include <string_view>

namespace benchrig::vxi11 {

inline constexpr std::uint32_t core_program = 0x0607AF;
inline constexpr std::uint32_t core_version = 1;

enum Procedure : std::uint32_t {
    create_link = 10,
    device_write = 11,
    device_read = 12,
    device_readstb = 13,
    device_trigger = 14,
    device_clear = 15,
    device_remote = 16,
    device_local = 17,
    device_lock = 18,
    device_unlock = 19,
    device_enable_srq = 20,
    device_docmd = 22,
    destroy_link = 23,
    create_intr_chan = 25,
    destroy_intr_chan = 26,
};

// Device_Flags.
inline constexpr std::uint32_t flag_waitlock = 1;
inline constexpr std::uint32_t flag_end = 8;
inline constexpr std::uint32_t flag_termchrset = 128;

// Why a device_read ended.
inline constexpr std::uint32_t reason_requested_count = 1;
inline constexpr std::uint32_t reason_term_char = 2;
inline constexpr std::uint32_t reason_end = 4;

// Device_ErrorCode: the one list of the codes and their meanings.
#define BENCHRIG_VXI11_ERRORS(X)                             \
    X(0, no_error, "no error")                               \
    X(1, syntax_error, "syntax error")                       \
    X(3, device_not_accessible, "device not accessible")     \
    X(4, invalid_link, "invalid link identifier")            \
    X(5, parameter_error, "parameter error")                 \
    X(6, channel_not_established, "channel not established") \
    X(8, not_supported, "operation not supported")           \
    X(9, out_of_resources, "out of resources")               \
    X(11, device_locked, "device locked by another link")    \
    X(12, no_lock_held, "no lock held by this link")         \
    X(15, io_timeout, "I/O timeout")                         \
    X(17, io_error, "I/O error")                             \
    X(21, invalid_address, "invalid address")                \
    X(23, abort, "abort")                                    \
    X(29, channel_already_established, "channel already established")

enum Error : std::uint32_t {
#define BENCHRIG_VXI11_ERROR_ENUM(code, name, text) name = code,
    BENCHRIG_VXI11_ERRORS(BENCHRIG_VXI11_ERROR_ENUM)
#undef BENCHRIG_VXI11_ERROR_ENUM
};

// "error 15 (I/O timeout)".
std::string describe_error(std::uint32_t code);

struct CreateLinkParms {
    std::int32_t client_id = 0;
    bool lock_device = false;
    std::uint32_t lock_timeout = 0;
    std::string device{};
};

struct CreateLinkResp {
    std::uint32_t error = 0;
    std::int32_t link = 0;
    std::uint32_t abort_port = 0;
    std::uint32_t max_recv_size = 0;
};

struct WriteParms {
    std::int32_t link = 0;
    std::uint32_t io_timeout = 0;
    std::uint32_t lock_timeout = 0;
    std::uint32_t flags = 0;
    std::string data{};
};

struct WriteResp {
    std::uint32_t error = 0;
    std::uint32_t size = 0;
};

struct ReadParms {
    std::int32_t link = 0;
    std::uint32_t request_size = 0;
    std::uint32_t io_timeout = 0;
    std::uint32_t lock_timeout = 0;
    std::uint32_t flags = 0;
    char term_char = 0;
};

struct ReadResp {
    std::uint32_t error = 0;
    std::uint32_t reason = 0;
    std::string data{};
};

// The parameters of the calls that take a link and flags only
// (device_clear, device_remote, ...); destroy_link takes the link alone.
struct GenericParms {
    std::int32_t link = 0;
    std::uint32_t flags = 0;
    std::uint32_t lock_timeout = 0;
    std::uint32_t io_timeout = 0;
};

// device_lock's parameters: the link, the flags (waitlock: wait up to
// lock_timeout for another link's lock to be freed) and that time.
struct LockParms {
    std::int32_t link = 0;
    std::uint32_t flags = 0;
    std::uint32_t lock_timeout = 0;
};

// device_readstb's results: the error, and the status byte (an XDR u_char,
// which takes four bytes like every XDR integer).
struct ReadStbResp {
    std::uint32_t error = 0;
    std::uint32_t stb = 0;
};

// Each type in XDR, and back: decode gives false for bytes that are not one.
std::string encode(const CreateLinkParms& value);
std::string encode(const CreateLinkResp& value);
std::string encode(const WriteParms& value);
std::string encode(const WriteResp& value);
std::string encode(const ReadParms& value);
std::string encode(const ReadResp& value);
std::string encode(const GenericParms& value);
std::string encode(const LockParms& value);
std::string encode(const ReadStbResp& value);
// Device_Link, the parameter of destroy_link and device_unlock.
std::string encode_link(std::int32_t link);
// Device_Error, the result of every other call.
std::string encode_error(std::uint32_t error);

bool decode(std::string_view bytes, CreateLinkParms& value);
bool decode(std::string_view bytes, CreateLinkResp& value);
bool decode(std::string_view bytes, WriteParms& value);
bool decode(std::string_view bytes, WriteResp& value);
bool decode(std::string_view bytes, ReadParms& value);
bool decode(std::string_view bytes, ReadResp& value);
bool decode(std::string_view bytes, GenericParms& value);
bool decode(std::string_view bytes, LockParms& value);
bool decode(std::string_view bytes, ReadStbResp& value);
bool decode_link(std::string_view bytes, std::int32_t& link);
bool decode_error(std::string_view bytes, std::uint32_t& error);

// The longest device name and the most data one call carries that are
// taken from a peer.
inline constexpr std::size_t max_device_name = 256;
inline constexpr std::size_t max_data = 1u << 20;

}  // namespace benchrig::vxi11

#endif
