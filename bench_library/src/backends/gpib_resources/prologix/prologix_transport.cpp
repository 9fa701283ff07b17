#include "backends/gpib_resources/prologix/prologix_transport.hpp"

#include <utility>
#include <vector>

#include "backends/gpib_resources/prologix/prologix_controller.hpp"

namespace benchrig::gpib_resources {

std::optional<Parsed<GpibResource>> PrologixTransport::parse(std::string_view keyword, int board,
                                                             std::span<const std::string_view> f) {
    Parsed<GpibResource> parsed;
    if (keyword != keywords[0]) {
        parsed.why =
            "a Prologix controller is an interface of the back end (its `interfaces`); "
            "an instrument behind it is GPIB[board]::primary::INSTR";
        return parsed;
    }
    const bool instr = same_word(f.back(), "INSTR");
    const std::size_t count = f.size() - (instr ? 1 : 0);
    if (count < 2 || count > 3) return parsed;
    GpibResource resource{board, {}};
    const auto primary = gpib_number(f[1], "primary", parsed.why);
    if (!primary) return parsed;
    resource.address.primary = *primary;
    if (count == 3) {
        const auto secondary = gpib_number(f[2], "secondary", parsed.why);
        if (!secondary) return parsed;
        resource.address.secondary = *secondary;
    }
    parsed.value = resource;
    return parsed;
}

std::string PrologixTransport::destination(const GpibResource& gpib) {
    std::string text = "GPIB board " + std::to_string(gpib.board) + " address " +
                       std::to_string(gpib.address.primary);
    if (gpib.address.secondary) {
        text += ',';
        text += std::to_string(*gpib.address.secondary);
    }
    return text;
}

PrologixTransport::Shared PrologixTransport::share(const BenchModel& bench,
                                                   const BackendSettings& settings,
                                                   ModelFaults* faults) {
    Shared shared;
    if (const std::vector<std::string>* texts = settings.texts("interfaces")) {
        std::map<std::string, std::size_t> places;
        for (std::size_t i = 0; i < texts->size(); ++i) {
            const std::string path = indexed(settings.path_of("interfaces"), i);
            const Parsed<InterfaceResource> parsed = parse_interface_resource((*texts)[i]);
            if (!parsed.value) {
                if (faults) faults->add(path, parsed.why);
                continue;
            }
            const int board = board_of(*parsed.value);
            const std::string place = place_of(*parsed.value);
            if (shared.by_board.count(board) != 0) {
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
            shared.by_board.emplace(board, *parsed.value);
            shared.text.emplace(board, (*texts)[i]);
        }
    }
    for (const Placement& placement : bench.instruments) {
        const std::vector<std::string_view> f = resource_fields(placement.resource);
        const auto number = board(f[0], keywords[0]);
        if (!number) continue;
        if (const auto parsed = parse(keywords[0], *number, f); parsed && parsed->value) {
            std::string& list = shared.addresses[parsed->value->board];
            list += (list.empty() ? "" : ", ") + std::to_string(placement.address);
        }
    }
    return shared;
}

std::optional<std::string> PrologixTransport::refusal(const GpibResource& gpib,
                                                      const Shared& shared,
                                                      const BackendSettings& settings) {
    if (shared.by_board.count(gpib.board) != 0) return std::nullopt;
    return "no interface is GPIB board " + std::to_string(gpib.board) + " (" +
           settings.path_of("interfaces") + " names the Prologix controllers)";
}

void PrologixTransport::make_link(const GpibResource& gpib, const LinkSetup& setup, Shared& shared,
                                  Route& route) {
    std::shared_ptr<PrologixController>& controller = shared.controllers[gpib.board];
    const std::string& interface = shared.text.at(gpib.board);
    if (!controller) {
        const auto addresses = shared.addresses.find(gpib.board);
        const std::string where =
            (addresses == shared.addresses.end() ? std::string("-") : addresses->second) + " at " +
            interface;
        controller = std::make_shared<PrologixController>(shared.by_board.at(gpib.board),
                                                          setup.connect_timeout_ms, where);
        shared.locks[gpib.board] = std::make_shared<ForkSafeMutex>();
    }
    route.lock = shared.locks.at(gpib.board);
    route.link =
        std::make_unique<PrologixInstrument>(controller, gpib.address, setup.output_terminator);
    route.description += " on " + interface;
}

}  // namespace benchrig::gpib_resources
