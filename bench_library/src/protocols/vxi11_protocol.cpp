#include "protocols/vxi11_protocol.hpp"

#include <concepts>
#include <type_traits>

#include "protocols/onc_rpc.hpp"

namespace benchrig::vxi11 {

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

namespace {

// Puts each field in XDR.
struct Encoder {
    XdrWriter out;
    void operator()(const std::int32_t& field) { out.i32(field); }
    void operator()(const std::uint32_t& field) { out.u32(field); }
    void operator()(const bool& field) { out.boolean(field); }
    // XDR has no byte: a char goes as an int.
    void operator()(const char& field) { out.i32(static_cast<unsigned char>(field)); }
    void operator()(const std::string& field, std::size_t) { out.opaque(field); }
};

// Takes each field from XDR; an opaque field longer than its limit fails.
struct Decoder {
    XdrReader in;
    void operator()(std::int32_t& field) { field = in.i32(); }
    void operator()(std::uint32_t& field) { field = in.u32(); }
    void operator()(bool& field) { field = in.boolean(); }
    void operator()(char& field) { field = static_cast<char>(in.i32()); }
    void operator()(std::string& field, std::size_t max_size) { field = in.opaque(max_size); }
};

// `Value` is `Type`, const (to encode) or not (to decode).
template <typename Value, typename Type>
concept of_type = std::same_as<std::remove_const_t<Value>, Type>;

// Each type's fields in their XDR order, the one list that encoding and
// decoding both walk.
void fields(of_type<CreateLinkParms> auto& value, auto& field) {
    field(value.client_id);
    field(value.lock_device);
    field(value.lock_timeout);
    field(value.device, max_device_name);
}

void fields(of_type<CreateLinkResp> auto& value, auto& field) {
    field(value.error);
    field(value.link);
    field(value.abort_port);
    field(value.max_recv_size);
}

void fields(of_type<WriteParms> auto& value, auto& field) {
    field(value.link);
    field(value.io_timeout);
    field(value.lock_timeout);
    field(value.flags);
    field(value.data, max_data);
}

void fields(of_type<WriteResp> auto& value, auto& field) {
    field(value.error);
    field(value.size);
}

void fields(of_type<ReadParms> auto& value, auto& field) {
    field(value.link);
    field(value.request_size);
    field(value.io_timeout);
    field(value.lock_timeout);
    field(value.flags);
    field(value.term_char);
}

void fields(of_type<ReadResp> auto& value, auto& field) {
    field(value.error);
    field(value.reason);
    field(value.data, max_data);
}

void fields(of_type<GenericParms> auto& value, auto& field) {
    field(value.link);
    field(value.flags);
    field(value.lock_timeout);
    field(value.io_timeout);
}

void fields(of_type<LockParms> auto& value, auto& field) {
    field(value.link);
    field(value.flags);
    field(value.lock_timeout);
}

void fields(of_type<ReadStbResp> auto& value, auto& field) {
    field(value.error);
    field(value.stb);
}

template <typename Value>
std::string encoded(const Value& value) {
    Encoder encoder;
    fields(value, encoder);
    return encoder.out.take();
}

template <typename Value>
bool decoded(std::string_view bytes, Value& value) {
    Decoder decoder{XdrReader(bytes)};
    fields(value, decoder);
    return decoder.in.ok();
}

}  // namespace

std::string encode(const CreateLinkParms& value) { return encoded(value); }
std::string encode(const CreateLinkResp& value) { return encoded(value); }
std::string encode(const WriteParms& value) { return encoded(value); }
std::string encode(const WriteResp& value) { return encoded(value); }
std::string encode(const ReadParms& value) { return encoded(value); }
std::string encode(const ReadResp& value) { return encoded(value); }
std::string encode(const GenericParms& value) { return encoded(value); }
std::string encode(const LockParms& value) { return encoded(value); }
std::string encode(const ReadStbResp& value) { return encoded(value); }

std::string encode_link(std::int32_t link) {
    XdrWriter out;
    out.i32(link);
    return out.take();
}

std::string encode_error(std::uint32_t error) {
    XdrWriter out;
    out.u32(error);
    return out.take();
}

bool decode(std::string_view bytes, CreateLinkParms& value) { return decoded(bytes, value); }
bool decode(std::string_view bytes, CreateLinkResp& value) { return decoded(bytes, value); }
bool decode(std::string_view bytes, WriteParms& value) { return decoded(bytes, value); }
bool decode(std::string_view bytes, WriteResp& value) { return decoded(bytes, value); }
bool decode(std::string_view bytes, ReadParms& value) { return decoded(bytes, value); }
bool decode(std::string_view bytes, ReadResp& value) { return decoded(bytes, value); }
bool decode(std::string_view bytes, GenericParms& value) { return decoded(bytes, value); }
bool decode(std::string_view bytes, LockParms& value) { return decoded(bytes, value); }
bool decode(std::string_view bytes, ReadStbResp& value) { return decoded(bytes, value); }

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

}  // namespace benchrig::vxi11
