#include "backends/gpib_resources/vxi11_protocol.hpp"

#include "backends/gpib_resources/onc_rpc.hpp"

namespace benchrig::gpib_resources::vxi11 {

using rpc::XdrReader;
using rpc::XdrWriter;

std::string describe_error(std::uint32_t code) {
    const char* text = "unknown error";
    switch (code) {
#define BENCHRIG_VXI11_ERROR_CASE(value, name, meaning) \
    case value:                                         \
        text = meaning;                                 \
        break;
        BENCHRIG_VXI11_ERRORS(BENCHRIG_VXI11_ERROR_CASE)
#undef BENCHRIG_VXI11_ERROR_CASE
        default:
            break;
    }
    return "error " + std::to_string(code) + " (" + text + ")";
}

std::string encode(const CreateLinkParms& value) {
    XdrWriter out;
    out.i32(value.client_id);
    out.boolean(value.lock_device);
    out.u32(value.lock_timeout);
    out.opaque(value.device);
    return out.take();
}

std::string encode(const CreateLinkResp& value) {
    XdrWriter out;
    out.u32(value.error);
    out.i32(value.link);
    out.u32(value.abort_port);
    out.u32(value.max_recv_size);
    return out.take();
}

std::string encode(const WriteParms& value) {
    XdrWriter out;
    out.i32(value.link);
    out.u32(value.io_timeout);
    out.u32(value.lock_timeout);
    out.u32(value.flags);
    out.opaque(value.data);
    return out.take();
}

std::string encode(const WriteResp& value) {
    XdrWriter out;
    out.u32(value.error);
    out.u32(value.size);
    return out.take();
}

std::string encode(const ReadParms& value) {
    XdrWriter out;
    out.i32(value.link);
    out.u32(value.request_size);
    out.u32(value.io_timeout);
    out.u32(value.lock_timeout);
    out.u32(value.flags);
    // XDR has no byte: a char goes as an int.
    out.i32(static_cast<unsigned char>(value.term_char));
    return out.take();
}

std::string encode(const ReadResp& value) {
    XdrWriter out;
    out.u32(value.error);
    out.u32(value.reason);
    out.opaque(value.data);
    return out.take();
}

std::string encode_error(std::uint32_t error) {
    XdrWriter out;
    out.u32(error);
    return out.take();
}

bool decode(std::string_view bytes, CreateLinkParms& value) {
    XdrReader in(bytes);
    value.client_id = in.i32();
    value.lock_device = in.boolean();
    value.lock_timeout = in.u32();
    value.device = in.opaque(max_device_name);
    return in.ok();
}

bool decode(std::string_view bytes, CreateLinkResp& value) {
    XdrReader in(bytes);
    value.error = in.u32();
    value.link = in.i32();
    value.abort_port = in.u32();
    value.max_recv_size = in.u32();
    return in.ok();
}

bool decode(std::string_view bytes, WriteParms& value) {
    XdrReader in(bytes);
    value.link = in.i32();
    value.io_timeout = in.u32();
    value.lock_timeout = in.u32();
    value.flags = in.u32();
    value.data = in.opaque(max_data);
    return in.ok();
}

bool decode(std::string_view bytes, WriteResp& value) {
    XdrReader in(bytes);
    value.error = in.u32();
    value.size = in.u32();
    return in.ok();
}

bool decode(std::string_view bytes, ReadParms& value) {
    XdrReader in(bytes);
    value.link = in.i32();
    value.request_size = in.u32();
    value.io_timeout = in.u32();
    value.lock_timeout = in.u32();
    value.flags = in.u32();
    value.term_char = static_cast<char>(in.i32());
    return in.ok();
}

bool decode(std::string_view bytes, ReadResp& value) {
    XdrReader in(bytes);
    value.error = in.u32();
    value.reason = in.u32();
    value.data = in.opaque(max_data);
    return in.ok();
}

bool decode(std::string_view bytes, GenericParms& value) {
    XdrReader in(bytes);
    value.link = in.i32();
    value.flags = in.u32();
    value.lock_timeout = in.u32();
    value.io_timeout = in.u32();
    return in.ok();
}

bool decode_link(std::string_view bytes, std::int32_t& link) {
    XdrReader in(bytes);
    link = in.i32();
    return in.ok();
}

bool decode_error(std::string_view bytes, std::uint32_t& error) {
    XdrReader in(bytes);
    error = in.u32();
    return in.ok();
}

}  // namespace benchrig::gpib_resources::vxi11
