// The table of back ends. The simulation comes first: it runs every family
// that a bench file does not place elsewhere.
#include "assembly/backend_table.hpp"

#include <array>

#include "backends/gpib_resources/resources_backend.hpp"
#include "backends/openocd/openocd_backend.hpp"
#include "backends/parport_cable/cable_backend.hpp"
#include "backends/ppdev/ppdev_backend.hpp"
#include "backends/simulation/simulation_backend.hpp"

namespace benchrig {

namespace {

constexpr auto table = std::to_array<Backend>({
    sim::gpib_backend,
    sim::jtag_backend,
    sim::parallel_ports_backend,
    ppdev::backend,
    openocd::jtag_backend,
    parport_cable::backend,
    gpib_resources::backend,
});

}  // namespace

std::span<const Backend> backends() { return table; }

const Backend* find_backend(Family family, std::string_view name) {
    for (const Backend& backend : table) {
        if (backend.family == family && backend.name == name) return &backend;
    }
    return nullptr;
}

std::string backend_names(Family family) {
    std::string names;
    for (const Backend& backend : table) {
        if (backend.family != family) continue;
        if (!names.empty()) names += ", ";
        names += backend.name;
    }
    return names;
}

}  // namespace benchrig
