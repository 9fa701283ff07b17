// What a GPIB transport is: how resource strings name the instruments it
// reaches, and how the bus reaches them. A transport is a struct of static
// members in a folder of its own beside this one (socket/, vxi11/), and one
// row in the list of transport_table.hpp, from which
// the resource variant, the parse, the forms message and every dispatch
// over a resource follow; bench/backend_authors.md says how to add one.
//
//   struct SocketTransport : TransportDefaults {
//       using Resource = SocketResource;       // what its resource strings give
//       static constexpr std::array<std::string_view, 1> keywords{"TCPIP"};
//       static constexpr std::string_view form = "TCPIP::host::port::SOCKET";
//       static constexpr std::string_view what = "SCPI sockets";  // for the summary
//       static std::optional<Parsed<Resource>> parse(std::string_view keyword, int board,
//                                                    std::span<const std::string_view> fields);
//       static std::string destination(const Resource& resource);
//       static void make_link(const Resource& resource, const LinkSetup& setup,
//                             Shared& shared, Route& route);
//   };
//
// parse: the resource the fields write (their first is `keyword` with the
// board number after it), or why they are none, or a Parsed with neither
// when they are none of the forms accepted (the table names them all);
// nothing when they are another transport's form of the same keyword, which
// the next row of that keyword reads. destination: where the instrument is,
// as one text that two instruments must not share. make_link: puts the link
// to the instrument into `route`, and may name its way there after the
// resource in `route.description` (" on PRLGX-TCPIP::..."). Transfers to
// different links run at once, from different threads: links that share
// something (a controller, a board) share the lock their transfers are
// made under, which make_link puts in `route.lock` (one for all of them,
// kept in `Shared`); left empty, the link gets a lock of its own.
//
// A transport whose instruments share something on one bench (the GPIB
// interfaces) names it `Shared` and gives share() and refusal(), one that
// takes keys among the back end's settings lists them in `settings`, and
// one whose instruments can be locked for the run sets `locks`;
// TransportDefaults gives none of these. Two members are looked for only
// when a row has them: `board_field(field, keyword)`, when what follows its
// keyword in the first field is not a board number
// (ASRL/dev/ttyUSB0), and `takes_serial_line`, true for a transport whose
// instruments take the bench file's `serial` key.
#ifndef BENCHRIG_BACKENDS_GPIB_RESOURCES_LINKS_TRANSPORT_HPP
#define BENCHRIG_BACKENDS_GPIB_RESOURCES_LINKS_TRANSPORT_HPP

#include <array>
#include <optional>
#include <string>

#include "backends/gpib_resources/links/instrument_link.hpp"
#include "backends/gpib_resources/links/resource_fields.hpp"
#include "backends/gpib_resources/links/routed_gpib_bus.hpp"
#include "model/backend_settings.hpp"
#include "model/bench_model.hpp"
#include "model/model_faults.hpp"

namespace benchrig::gpib_resources {

struct TransportDefaults {
    // The keys the transport takes among the back end's settings.
    static constexpr std::array<SettingKey, 0> settings{};
    // Whether its instruments take `lock: session` (LinkSetup::session_lock).
    static constexpr bool locks = false;
    struct Shared {};
    // What the transport's instruments of `bench` share, from the back end's
    // `settings`, each fault of those settings added when `faults` is given.
    static Shared share(const BenchModel&, const BackendSettings&, ModelFaults*) { return {}; }
    // Why the instrument at `resource` cannot be reached on this bench, said
    // at its resource; nothing when it can.
    template <typename Resource, typename Own>
    static std::optional<std::string> refusal(const Resource&, const Own&, const BackendSettings&) {
        return std::nullopt;
    }
};

}  // namespace benchrig::gpib_resources

#endif
