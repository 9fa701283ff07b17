// Where a peer is, or where a server listens, as a bench file's setting, a
// resource string or a command line writes it: one reading for all of them.
//
//   HOST:PORT    192.0.2.10:5025, localhost:6666
//   [V6]:PORT    [::1]:6666: an IPv6 address in brackets (without them the
//                last colon ends the host, ::1:6666)
//   PORT         5025, where the form has a default host
//   PATH         a unix socket's path, any text with a '/', where the form
//                takes one
//
// A host is a name or an address: letters, digits and . - _ : %, an IPv6
// address in brackets or not. A port is decimal digits, 1 to 65535, or 0
// too where the form lets the system pick one.
#ifndef BENCHRIG_OS_ENDPOINT_HPP
#define BENCHRIG_OS_ENDPOINT_HPP

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace benchrig {

struct Endpoint {
    std::string host{};  // without brackets; empty for a unix socket
    std::uint16_t port = 0;
    std::string path{};  // a unix socket's path; empty for TCP
    bool is_unix() const { return !path.empty(); }
};

// What an endpoint's text may leave out or be.
struct EndpointForm {
    std::string_view default_host{};  // not empty: the text may be PORT alone
    bool port_zero = false;           // port 0 stands for one the system picks
    bool unix_path = false;           // a text with a '/' is a unix socket's path
};

enum class EndpointFault {
    none,
    unclosed_bracket,  // "[::1" or "[::1]5025": no "]:" after the address
    bad_port,          // no port, or one that is not digits in range
    bad_host,          // no host, or one that is no name or address
};

struct ParsedEndpoint {
    std::optional<Endpoint> endpoint{};
    EndpointFault fault = EndpointFault::none;
};

// `text` read as `form` allows; each caller says a fault in its own words.
ParsedEndpoint parse_endpoint(std::string_view text, const EndpointForm& form);

// `text` without the brackets around it, if it has both.
std::string_view without_brackets(std::string_view text);

// A host written on its own (a resource string's field): without its
// brackets, or nothing when it is no host name or address.
std::optional<std::string> host_name(std::string_view text);

// A port written on its own: 1 to 65535, or 0 too when `zero`.
std::optional<std::uint16_t> port_number(std::string_view text, bool zero = false);

// "127.0.0.1:40123", or "[::1]:40123" for an IPv6 address.
std::string endpoint_text(const std::string& host, std::uint16_t port);

}  // namespace benchrig

#endif
