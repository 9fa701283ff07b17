#include "backends/gpib_resources/socket/socket_transport.hpp"

#include <memory>

#include "backends/gpib_resources/socket/socket_instrument.hpp"

namespace benchrig::gpib_resources {

std::optional<Parsed<SocketResource>> SocketTransport::parse(
    std::string_view, int, std::span<const std::string_view> fields) {
    if (fields.size() != 4 || !same_word(fields[3], "SOCKET")) return std::nullopt;
    Parsed<SocketResource> parsed;
    const auto name = host(fields[1], parsed.why);
    if (!name) return parsed;
    const auto number = port(fields[2], parsed.why);
    if (number) parsed.value = SocketResource{*name, *number};
    return parsed;
}

std::string SocketTransport::destination(const SocketResource& resource) {
    return "socket " + resource.host + ":" + std::to_string(resource.port);
}

void SocketTransport::make_link(const SocketResource& resource, const LinkSetup& setup, Shared&,
                                Route& route) {
    route.link = std::make_unique<SocketInstrument>(resource, setup);
}

}  // namespace benchrig::gpib_resources
