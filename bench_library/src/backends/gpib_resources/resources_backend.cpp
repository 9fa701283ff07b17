#include "backends/gpib_resources/resources_backend.hpp"

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "backends/gpib_resources/links/identity_check.hpp"
#include "backends/gpib_resources/links/routed_gpib_bus.hpp"
#include "backends/gpib_resources/transport_table.hpp"
#include "model/serial_line_model.hpp"

namespace benchrig::gpib_resources {

namespace {

// What each transport's instruments share on this bench, each fault of the
// back end's settings for them added when `faults` is given.
template <typename... Rows>
SharedByTransports share(TransportList<Rows...>, const BenchModel& model,
                         const BackendSettings& settings, ModelFaults* faults) {
    // A braced list runs the rows in their order, so their faults come in it.
    return SharedByTransports{Rows::share(model, settings, faults)...};
}

// What the instrument's `resource` names, or, for an instrument whose
// `device` the bench file gives instead, that usbtmc device.
Parsed<InstrumentResource> placed_resource(const Placement& placement) {
    if (placement.device.empty()) return parse_instrument_resource(placement.resource);
    Parsed<UsbtmcResource> device = UsbtmcTransport::of_device(placement.device);
    return {std::move(device.value), std::move(device.why)};
}

// Whether the instruments of `Row` take the bench file's `serial` key.
template <typename Row>
constexpr bool takes_serial_line = [] {
    if constexpr (requires { Row::takes_serial_line; })
        return Row::takes_serial_line;
    else
        return false;
}();

// Why an instrument's `lock` cannot be: a value other than none and
// session, or session on a transport whose instruments take no lock.
std::optional<std::string> lock_refusal(const std::string& lock, const InstrumentResource& resource,
                                        const SharedByTransports& shared) {
    if (lock.empty() || lock == lock_none) return std::nullopt;
    if (lock != lock_session)
        return "'" + lock + "' is no lock: " + std::string(lock_none) + " or " +
               std::string(lock_session);
    const bool locks = with_transport(
        resource, shared, [](auto row, const auto&, const auto&) { return decltype(row)::locks; });
    if (locks) return std::nullopt;
    return "only a VXI-11 instrument (TCPIP::host[::device]::INSTR) can be locked for the run";
}

int connect_timeout(const BackendSettings& settings) {
    return static_cast<int>(
        settings.integer("connect_timeout_ms").value_or(default_connect_timeout_ms));
}

}  // namespace

void check(const BenchModel& model, const BackendSettings& settings, ModelFaults& faults) {
    if (const auto timeout = settings.integer("connect_timeout_ms");
        timeout && (*timeout < 1 || *timeout > max_connect_timeout_ms)) {
        faults.add(settings.path_of("connect_timeout_ms"),
                   "a connect time of " + std::to_string(*timeout) + " ms is outside 1 to 60000");
    }
    const SharedByTransports shared = share(Transports{}, model, settings, &faults);
    std::map<std::string, std::size_t> destinations;
    for (std::size_t i = 0; i < model.instruments.size(); ++i) {
        const Placement& placement = model.instruments[i];
        const std::string path = indexed("instruments", i);
        if (placement.model.input_terminator.empty() || placement.model.output_terminator.empty())
            faults.add(path, "a message terminator is empty");
        if (!placement.device.empty() && !placement.resource.empty()) {
            faults.add(member(path, "device"),
                       "an instrument is at its resource or at its device, not both");
            continue;
        }
        if (placement.resource.empty() && placement.device.empty()) {
            faults.add(path,
                       "the resources back end needs the instrument's resource, "
                       "such as TCPIP::192.0.2.10::5025::SOCKET");
            continue;
        }
        const std::string key = placement.device.empty() ? "resource" : "device";
        const Parsed<InstrumentResource> parsed = placed_resource(placement);
        if (!parsed.value) {
            faults.add(member(path, key), parsed.why);
            continue;
        }
        const std::optional<std::string> refusal = with_transport(
            *parsed.value, shared, [&](auto row, const auto& resource, const auto& own) {
                return decltype(row)::refusal(resource, own, settings);
            });
        if (refusal) {
            faults.add(member(path, key), *refusal);
            continue;
        }
        if (const auto lock = lock_refusal(placement.lock, *parsed.value, shared))
            faults.add(member(path, "lock"), *lock);
        if (placement.serial && !with_transport(*parsed.value, shared, [](auto row, auto&, auto&) {
                return takes_serial_line<decltype(row)>;
            })) {
            faults.add(member(path, "serial"),
                       "only a serial instrument (an ASRL resource) has line settings");
        }
        const auto [at, fresh] = destinations.emplace(destination(*parsed.value), i);
        if (!fresh) {
            faults.add(member(path, key),
                       "instruments[" + std::to_string(at->second) + "] is there already");
        }
    }
}

void build(const BenchModel& model, const BackendSettings& settings, BenchAssembly& assembly) {
    const int connect_ms = connect_timeout(settings);
    SharedByTransports shared = share(Transports{}, model, settings, nullptr);
    RoutedGpibBus::Routes routes;
    for (const Placement& placement : model.instruments) {
        const InstrumentResource resource = *placed_resource(placement).value;
        const std::string& place = placement.device.empty() ? placement.resource : placement.device;
        LinkSetup setup{placement.model.input_terminator,
                        placement.model.output_terminator,
                        connect_ms,
                        std::to_string(placement.address) + " at " + place,
                        placement.lock == lock_session,
                        serial_line(placement),
                        placement.serial ? placement.serial->query_delay_ms : 0};
        Route& route = routes.at(static_cast<std::size_t>(placement.address));
        route.input_terminator = placement.model.input_terminator;
        route.description = place;
        with_transport(resource, shared, [&](auto row, const auto& at, auto& own) {
            decltype(row)::make_link(at, setup, own, route);
        });
        // A link that shares nothing is reached on its own.
        if (!route.lock) route.lock = std::make_shared<ForkSafeMutex>();
        if (!placement.model.identity.empty()) {
            route.link = std::make_unique<IdentityCheck>(
                std::move(route.link), placement.model.identity, std::move(setup));
        }
    }
    assembly.bench.gpib.backend = std::make_unique<RoutedGpibBus>(std::move(routes));
}

}  // namespace benchrig::gpib_resources
