// GPIB cards through linux-gpib as interfaces of the back end: an entry of
// `interfaces` such as
//
//   {resource: "GPIB0::INTFC", kind: linux-gpib, board_index: 0, eos: 0x0a, eot: true}
//
// names the bus of linux-gpib's board `board_index` (the resource's board
// number when left out), which GPIB0::22::INSTR is then on. `eos`, a byte,
// ends a read as EOI does (for instruments that send no EOI); `eot: false`
// sends no EOI with the last byte of a message. A string alone,
// "GPIB0::INTFC", is such an entry with the defaults.
#ifndef BENCHRIG_BACKENDS_GPIB_RESOURCES_LINUX_GPIB_LINUX_GPIB_INTERFACES_HPP
#define BENCHRIG_BACKENDS_GPIB_RESOURCES_LINUX_GPIB_LINUX_GPIB_INTERFACES_HPP

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "backends/gpib_resources/links/gpib_address.hpp"
#include "backends/gpib_resources/links/interface_kind.hpp"
#include "backends/gpib_resources/links/transport.hpp"

namespace benchrig::gpib_resources {

struct LinuxGpibBoardResource {
    int board = 0;        // the board of the instruments' resources, GPIB0::...
    int board_index = 0;  // linux-gpib's board, 0 to 15: a minor of /etc/gpib.conf
    std::optional<int> eos{};
    bool eot = true;
};

struct LinuxGpibInterfaces {
    using Interface = LinuxGpibBoardResource;
    static constexpr std::string_view kind = "linux-gpib";
    static constexpr std::array<std::string_view, 1> keywords{"GPIB"};
    static constexpr std::string_view form = "GPIB[board]::INTFC";
    static constexpr std::string_view what = "linux-gpib boards";
    static constexpr std::string_view one = "a linux-gpib board";
    static constexpr std::array<SettingKey, 3> keys{{
        {"board_index", SettingType::integer,
         "linux-gpib's board, 0 to 15 (default: the resource's board number)"},
        {"eos", SettingType::integer,
         "a byte, 0 to 255, that ends a read as EOI does (default: none, EOI alone)"},
        {"eot", SettingType::flag, "EOI with the last byte of each message (default true)"},
    }};

    static Parsed<Interface> parse(const SettingEntry& entry, std::string_view resource);
    static int board_of(const Interface& interface) { return interface.board; }
    static std::string place_of(const Interface& interface) {
        return "linux-gpib board " + std::to_string(interface.board_index);
    }
    static void make_link(const GpibResource& resource, const Interface& interface, BoardUse& use,
                          const LinkSetup& setup, Route& route);
};

}  // namespace benchrig::gpib_resources

#endif
