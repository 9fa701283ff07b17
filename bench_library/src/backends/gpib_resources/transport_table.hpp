// The GPIB transports of the resources back end, one row each: the list
// below. A bench file's resource string is read by the row whose keyword
// it starts with; the resource it gives is one alternative of
// InstrumentResource, which the rows make, and every dispatch over it is a
// std::visit calling that alternative's row, so that a row lacking one of
// a transport's members (links/transport.hpp) does not compile. Adding a
// transport is its folder, its row here and its CMake line
// (bench/backend_authors.md).
#ifndef BENCHRIG_BACKENDS_GPIB_RESOURCES_TRANSPORT_TABLE_HPP
#define BENCHRIG_BACKENDS_GPIB_RESOURCES_TRANSPORT_TABLE_HPP

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>

#include "backends/gpib_resources/asrl/asrl_transport.hpp"
#include "backends/gpib_resources/interface_table.hpp"
#include "backends/gpib_resources/links/resource_fields.hpp"
#include "backends/gpib_resources/socket/socket_transport.hpp"
#include "backends/gpib_resources/usbtmc/usbtmc_transport.hpp"
#include "backends/gpib_resources/vxi11/vxi11_transport.hpp"

namespace benchrig::gpib_resources {

template <typename... Rows>
struct TransportList {
    using Resource = std::variant<typename Rows::Resource...>;
    // What each row's instruments of one bench share, in the rows' order.
    using Shared = std::tuple<typename Rows::Shared...>;
    using Table = std::tuple<Rows...>;

    // The index of the row whose resources are `R`, one alternative of
    // Resource: each row has a type of its own.
    template <typename R>
    static constexpr std::size_t index_of = [] {
        static_assert((std::is_same_v<R, typename Rows::Resource> + ...) == 1,
                      "each transport's resources are of a type of its own");
        constexpr bool is[] = {std::is_same_v<R, typename Rows::Resource>...};
        std::size_t index = 0;
        while (!is[index]) ++index;
        return index;
    }();
    template <typename R>
    using RowOf = std::tuple_element_t<index_of<R>, Table>;

    // Each row's `what`, one call of `put` each, with ", " between them:
    // "SCPI sockets, VXI-11 instruments and gateways, ...".
    template <typename Put>
    static constexpr void whats(Put&& put) {
        bool first = true;
        ((put(first ? "" : ", "), put(Rows::what), first = false), ...);
    }

    // The rows' settings, then `own`: every key of the back end.
    template <std::size_t count>
    static constexpr auto settings_and(const std::array<SettingKey, count>& own) {
        std::array<SettingKey, (Rows::settings.size() + ...) + count> keys{};
        std::size_t at = 0;
        const auto put = [&](const auto& some) {
            for (const SettingKey& key : some) keys[at++] = key;
        };
        (put(Rows::settings), ...);
        put(own);
        return keys;
    }
};

// The rows. A TCPIP resource is the socket transport's when it ends in
// SOCKET, and VXI-11's otherwise, so the socket transport reads it first.
// GPIB resources go through the back end's interfaces, whose kinds are the
// rows of interface_table.hpp.
using Transports = TransportList<SocketTransport, Vxi11Transport, InterfaceTransport,
                                 UsbtmcTransport, AsrlTransport>;

using InstrumentResource = Transports::Resource;
using SharedByTransports = Transports::Shared;

// Calls `visit(row, resource, shared)` with the row (a value of its type)
// of the transport `resource` is of, and what that row's instruments
// share in `shared`.
template <typename Shared, typename Visit>
decltype(auto) with_transport(const InstrumentResource& resource, Shared& shared, Visit&& visit) {
    return std::visit(
        [&](const auto& alternative) -> decltype(auto) {
            using R = std::decay_t<decltype(alternative)>;
            return visit(Transports::RowOf<R>{}, alternative,
                         std::get<Transports::index_of<R>>(shared));
        },
        resource);
}

// "expected TCPIP::host::port::SOCKET, TCPIP::host[::device]::INSTR or
// GPIB[board]::primary[::secondary]::INSTR": the rows' forms.
std::string instrument_forms();

// The instrument resource `text` writes, or why it is none.
Parsed<InstrumentResource> parse_instrument_resource(std::string_view text);

// Where an instrument is, as one text that two instruments must not share.
std::string destination(const InstrumentResource& resource);

}  // namespace benchrig::gpib_resources

#endif
