// Prologix controllers as interfaces of the back end: the GPIB bus behind a
// GPIB-ETHERNET or a GPIB-USB (prologix_resources.hpp), whose controller
// every instrument on that bus shares, made at the first of them.
#ifndef BENCHRIG_BACKENDS_GPIB_RESOURCES_PROLOGIX_PROLOGIX_INTERFACES_HPP
#define BENCHRIG_BACKENDS_GPIB_RESOURCES_PROLOGIX_PROLOGIX_INTERFACES_HPP

#include <array>
#include <string>
#include <string_view>

#include "backends/gpib_resources/links/interface_kind.hpp"
#include "backends/gpib_resources/links/transport.hpp"
#include "backends/gpib_resources/prologix/prologix_resources.hpp"

namespace benchrig::gpib_resources {

struct PrologixInterfaces {
    using Interface = InterfaceResource;
    static constexpr std::string_view kind = "prologix";
    static constexpr std::array<std::string_view, 2> keywords{"PRLGX-TCPIP", "PRLGX-ASRL"};
    static constexpr std::string_view form =
        "PRLGX-TCPIP[board]::host[::port]::INTFC, PRLGX-ASRL[board]::device::INTFC";
    static constexpr std::string_view what = "Prologix controllers over TCP or serial";
    static constexpr std::string_view one = "a Prologix controller";
    // Everything of a controller is in its resource.
    static constexpr std::array<SettingKey, 0> keys{};

    static Parsed<Interface> parse(const SettingEntry& entry, std::string_view resource);
    static int board_of(const Interface& interface) { return gpib_resources::board_of(interface); }
    static std::string place_of(const Interface& interface) {
        return "the controller at " + gpib_resources::place_of(interface);
    }
    static void make_link(const GpibResource& resource, const Interface& interface, BoardUse& use,
                          const LinkSetup& setup, Route& route);
};

}  // namespace benchrig::gpib_resources

#endif
