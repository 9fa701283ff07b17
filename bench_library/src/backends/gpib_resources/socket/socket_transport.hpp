// SCPI on a raw TCP socket: TCPIP[board]::host::port::SOCKET.
#ifndef BENCHRIG_BACKENDS_GPIB_RESOURCES_SOCKET_SOCKET_TRANSPORT_HPP
#define BENCHRIG_BACKENDS_GPIB_RESOURCES_SOCKET_SOCKET_TRANSPORT_HPP

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "backends/gpib_resources/links/transport.hpp"

namespace benchrig::gpib_resources {

struct SocketResource {
    std::string host;
    std::uint16_t port = 0;
};

struct SocketTransport : TransportDefaults {
    using Resource = SocketResource;
    // The board of a TCPIP resource names a LAN interface, of which a bench
    // PC has one that matters: it is accepted and not used.
    static constexpr std::array<std::string_view, 1> keywords{"TCPIP"};
    static constexpr std::string_view form = "TCPIP::host::port::SOCKET";
    static constexpr std::string_view what = "SCPI sockets";
    // Nothing for a TCPIP resource that does not end in SOCKET after a port.
    static std::optional<Parsed<Resource>> parse(std::string_view keyword, int board,
                                                 std::span<const std::string_view> fields);
    static std::string destination(const Resource& resource);
    static void make_link(const Resource& resource, const LinkSetup& setup, Shared& shared,
                          Route& route);
};

}  // namespace benchrig::gpib_resources

#endif
