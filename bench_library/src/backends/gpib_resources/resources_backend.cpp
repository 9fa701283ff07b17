#include "backends/gpib_resources/resources_backend.hpp"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "backends/gpib_resources/identity_check.hpp"
#include "backends/gpib_resources/prologix_controller.hpp"
#include "backends/gpib_resources/resource_string.hpp"
#include "backends/gpib_resources/routed_gpib_bus.hpp"
#include "backends/gpib_resources/socket_instrument.hpp"
#include "backends/gpib_resources/vxi11_instrument.hpp"

namespace benchrig::gpib_resources {

namespace {

struct Interfaces {
    std::map<int, InterfaceResource> by_board{};
    std::map<int, std::string> text{};  // as written
};

// The interfaces that parse, each fault added when `faults` is given.
Interfaces interfaces_of(const BackendSettings& settings, ModelFaults* faults) {
    Interfaces interfaces;
    const std::vector<std::string>* texts = settings.texts("interfaces");
    if (texts == nullptr) return interfaces;
    std::map<std::string, std::size_t> places;
    for (std::size_t i = 0; i < texts->size(); ++i) {
        const std::string path = indexed(settings.path_of("interfaces"), i);
        const Parsed<InterfaceResource> parsed = parse_interface_resource((*texts)[i]);
        if (!parsed.value) {
            if (faults) faults->add(path, parsed.why);
            continue;
        }
        const int board = board_of(*parsed.value);
        const std::string place = std::visit(
            [](const auto& interface) {
                if constexpr (requires { interface.port; })
                    return interface.host + ":" + std::to_string(interface.port);
                else
                    return interface.device;
            },
            *parsed.value);
        if (interfaces.by_board.count(board) != 0) {
            if (faults)
                faults->add(path, "a second interface for GPIB board " + std::to_string(board));
            continue;
        }
        if (const auto [at, fresh] = places.emplace(place, i); !fresh) {
            if (faults) {
                faults->add(path, "the controller at " + place + " is interface [" +
                                      std::to_string(at->second) + "] already");
            }
            continue;
        }
        interfaces.by_board.emplace(board, *parsed.value);
        interfaces.text.emplace(board, (*texts)[i]);
    }
    return interfaces;
}

// Where an instrument is, as one text that two instruments must not share.
std::string destination(const InstrumentResource& resource) {
    if (const auto* socket = std::get_if<SocketResource>(&resource))
        return "socket " + socket->host + ":" + std::to_string(socket->port);
    if (const auto* vxi11 = std::get_if<Vxi11Resource>(&resource))
        return "VXI-11 " + vxi11->host + " " + vxi11->device;
    const auto& gpib = std::get<GpibResource>(resource);
    std::string text = "GPIB board " + std::to_string(gpib.board) + " address " +
                       std::to_string(gpib.address.primary);
    if (gpib.address.secondary) {
        text += ',';
        text += std::to_string(*gpib.address.secondary);
    }
    return text;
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
    const Interfaces interfaces = interfaces_of(settings, &faults);
    std::map<std::string, std::size_t> destinations;
    for (std::size_t i = 0; i < model.instruments.size(); ++i) {
        const Placement& placement = model.instruments[i];
        const std::string path = indexed("instruments", i);
        if (placement.model.input_terminator.empty() || placement.model.output_terminator.empty())
            faults.add(path, "a message terminator is empty");
        if (placement.resource.empty()) {
            faults.add(path,
                       "the resources back end needs the instrument's resource, "
                       "such as TCPIP::192.0.2.10::5025::SOCKET");
            continue;
        }
        const Parsed<InstrumentResource> parsed = parse_instrument_resource(placement.resource);
        if (!parsed.value) {
            faults.add(member(path, "resource"), parsed.why);
            continue;
        }
        if (const auto* gpib = std::get_if<GpibResource>(&*parsed.value);
            gpib && interfaces.by_board.count(gpib->board) == 0) {
            faults.add(member(path, "resource"),
                       "no interface is GPIB board " + std::to_string(gpib->board) + " (" +
                           settings.path_of("interfaces") + " names the Prologix controllers)");
            continue;
        }
        const auto [at, fresh] = destinations.emplace(destination(*parsed.value), i);
        if (!fresh) {
            faults.add(member(path, "resource"),
                       "instruments[" + std::to_string(at->second) + "] is there already");
        }
    }
}

void build(const BenchModel& model, const BackendSettings& settings, BenchAssembly& assembly) {
    const int connect_ms = connect_timeout(settings);
    const Interfaces interfaces = interfaces_of(settings, nullptr);
    // The script addresses behind each controller, for its fault lines.
    std::map<int, std::string> addresses_on;
    for (const Placement& placement : model.instruments) {
        const Parsed<InstrumentResource> parsed = parse_instrument_resource(placement.resource);
        if (const auto* gpib = std::get_if<GpibResource>(&*parsed.value)) {
            std::string& list = addresses_on[gpib->board];
            list += (list.empty() ? "" : ", ") + std::to_string(placement.address);
        }
    }
    std::map<int, std::shared_ptr<PrologixController>> controllers;
    for (const auto& [board, interface] : interfaces.by_board) {
        const std::string where =
            (addresses_on.count(board) ? addresses_on[board] : std::string("-")) + " at " +
            interfaces.text.at(board);
        controllers.emplace(board,
                            std::make_shared<PrologixController>(interface, connect_ms, where));
    }
    RoutedGpibBus::Routes routes;
    for (const Placement& placement : model.instruments) {
        const InstrumentResource resource = *parse_instrument_resource(placement.resource).value;
        LinkSetup setup{placement.model.input_terminator, placement.model.output_terminator,
                        connect_ms,
                        std::to_string(placement.address) + " at " + placement.resource};
        Route& route = routes.at(static_cast<std::size_t>(placement.address));
        route.input_terminator = placement.model.input_terminator;
        route.description = placement.resource;
        if (const auto* socket = std::get_if<SocketResource>(&resource)) {
            route.link = std::make_unique<SocketInstrument>(*socket, setup);
        } else if (const auto* vxi11 = std::get_if<Vxi11Resource>(&resource)) {
            route.link = std::make_unique<Vxi11Instrument>(*vxi11, setup);
        } else {
            const auto& gpib = std::get<GpibResource>(resource);
            route.link = std::make_unique<PrologixInstrument>(
                controllers.at(gpib.board), gpib.address, placement.model.output_terminator);
            route.description += " on " + interfaces.text.at(gpib.board);
        }
        if (!placement.model.identity.empty()) {
            route.link = std::make_unique<IdentityCheck>(
                std::move(route.link), placement.model.identity, std::move(setup));
        }
    }
    assembly.bench.gpib.backend = std::make_unique<RoutedGpibBus>(std::move(routes));
}

}  // namespace benchrig::gpib_resources
