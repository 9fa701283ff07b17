// The one reading of HOST:PORT, [V6]:PORT, PORT and unix socket paths that
// the bench file's settings, the resource strings and benchrig-serve share.
#include "os/endpoint.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace benchrig {
namespace {

// What `text` reads as: "host port", "unix PATH", or the fault's name.
std::string read_as(std::string_view text, const EndpointForm& form) {
    const ParsedEndpoint parsed = parse_endpoint(text, form);
    if (parsed.endpoint) {
        if (parsed.endpoint->is_unix()) return "unix " + parsed.endpoint->path;
        return parsed.endpoint->host + " " + std::to_string(parsed.endpoint->port);
    }
    switch (parsed.fault) {
        case EndpointFault::unclosed_bracket:
            return "unclosed bracket";
        case EndpointFault::bad_port:
            return "bad port";
        case EndpointFault::bad_host:
            return "bad host";
        case EndpointFault::none:
            break;
    }
    return "none";
}

TEST(Endpoint, EachFormReadsAsItSays) {
    const EndpointForm peer{};
    const EndpointForm listening{.default_host = "127.0.0.1", .port_zero = true};
    const EndpointForm or_socket{.default_host = "127.0.0.1", .port_zero = true, .unix_path = true};
    struct Case {
        std::string_view text;
        const EndpointForm& form;
        std::string_view expected;
    };
    const Case cases[] = {
        {"localhost:6666", peer, "localhost 6666"},
        {"192.0.2.10:5025", peer, "192.0.2.10 5025"},
        {"[::1]:6666", peer, "::1 6666"},
        {"::1:6666", peer, "::1 6666"},
        {"[fe80::1%eth0]:5025", peer, "fe80::1%eth0 5025"},
        {"localhost", peer, "bad port"},
        {"localhost:", peer, "bad port"},
        {"localhost:6666x", peer, "bad port"},
        {"localhost: 6666", peer, "bad port"},
        {"localhost:+6666", peer, "bad port"},
        {"localhost:0", peer, "bad port"},
        {"localhost:65536", peer, "bad port"},
        {":6666", peer, "bad host"},
        {"[]:6666", peer, "bad host"},
        {"a host:6666", peer, "bad host"},
        {"[::1", peer, "unclosed bracket"},
        {"[::1]6666", peer, "unclosed bracket"},
        {"/run/x.sock", peer, "bad port"},
        {"5025", listening, "127.0.0.1 5025"},
        {"0", listening, "127.0.0.1 0"},
        {"0.0.0.0:0", listening, "0.0.0.0 0"},
        {"[::1]:0", listening, "::1 0"},
        {"", listening, "bad port"},
        {"/run/x.sock", listening, "bad port"},
        {"/run/x.sock", or_socket, "unix /run/x.sock"},
        {"sockets/x", or_socket, "unix sockets/x"},
        {"3335", or_socket, "127.0.0.1 3335"},
    };
    for (const Case& c : cases) EXPECT_EQ(read_as(c.text, c.form), c.expected) << c.text;
}

TEST(Endpoint, AFieldOnItsOwn) {
    EXPECT_EQ(host_name("[::1]").value_or("none"), "::1");
    EXPECT_EQ(host_name("instrument-3.lab").value_or("none"), "instrument-3.lab");
    EXPECT_FALSE(host_name("in strument"));
    EXPECT_FALSE(host_name(""));
    EXPECT_EQ(port_number("5025").value_or(0), 5025);
    EXPECT_FALSE(port_number("0"));
    EXPECT_EQ(port_number("0", true).value_or(1), 0);
    EXPECT_EQ(endpoint_text("::1", 40123), "[::1]:40123");
    EXPECT_EQ(endpoint_text("127.0.0.1", 40123), "127.0.0.1:40123");
}

}  // namespace
}  // namespace benchrig
