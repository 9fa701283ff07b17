#include "backends/gpib_resources/vxi11/vxi11_transport.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <utility>

#include "backends/gpib_resources/vxi11/vxi11_instrument.hpp"

namespace benchrig::gpib_resources {

namespace {

// A VXI-11 device name: inst0, gpib0,5, or what a gateway calls its ports.
bool device_name(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == ',' || c == '_' || c == '.';
    });
}

}  // namespace

std::optional<Parsed<Vxi11Resource>> Vxi11Transport::parse(std::string_view, int,
                                                           std::span<const std::string_view> f) {
    Parsed<Vxi11Resource> parsed;
    if (f.size() < 2) return parsed;
    const auto name = host(f[1], parsed.why);
    if (!name) return parsed;
    const bool instr = same_word(f.back(), "INSTR");
    const std::size_t count = f.size() - (instr ? 1 : 0);
    if (count > 3 || (count == 3 && same_word(f[2], "SOCKET"))) return parsed;
    Vxi11Resource vxi11{*name, "inst0"};
    if (count == 3) {
        vxi11.device = std::string(f[2]);
        if (vxi11.device.size() >= 6 && same_word(vxi11.device.substr(0, 6), "hislip")) {
            parsed.why = "HiSLIP (" + vxi11.device +
                         ") is not supported; use the instrument's "
                         "VXI-11 device (inst0) or its SCPI socket";
            return parsed;
        }
        if (!device_name(vxi11.device)) {
            parsed.why = quoted(vxi11.device) + " is no VXI-11 device name (inst0, gpib0,5)";
            return parsed;
        }
    }
    parsed.value = std::move(vxi11);
    return parsed;
}

std::string Vxi11Transport::destination(const Vxi11Resource& resource) {
    return "VXI-11 " + resource.host + " " + resource.device;
}

Vxi11Transport::Shared Vxi11Transport::share(const BenchModel&, const BackendSettings& settings,
                                             ModelFaults* faults) {
    Shared shared;
    const auto timeout = settings.integer("lock_timeout_ms");
    if (!timeout) return shared;
    if (*timeout < 0 || *timeout > max_lock_timeout_ms) {
        if (faults) {
            faults->add(settings.path_of("lock_timeout_ms"),
                        "a lock time of " + std::to_string(*timeout) + " ms is outside 0 to " +
                            std::to_string(max_lock_timeout_ms));
        }
        return shared;
    }
    shared.lock_timeout_ms = static_cast<int>(*timeout);
    return shared;
}

void Vxi11Transport::make_link(const Vxi11Resource& resource, const LinkSetup& setup,
                               Shared& shared, Route& route) {
    route.link = std::make_unique<Vxi11Instrument>(resource, setup, shared.lock_timeout_ms);
}

}  // namespace benchrig::gpib_resources
