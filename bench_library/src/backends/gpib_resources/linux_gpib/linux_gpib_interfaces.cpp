/*
 * Turns one `interfaces` entry into checked board settings, then builds instrument links from
 * them. Parsing stops at the first fault and returns with only `why` filled; `value` is set once
 * every check has passed. Link making takes those settings and shares one board object among the
 * instruments of a BoardUse.
 */
#include "backends/gpib_resources/linux_gpib/linux_gpib_interfaces.hpp"

#include <memory>
#include <vector>

#include "backends/gpib_resources/linux_gpib/linux_gpib_api.hpp"
#include "backends/gpib_resources/linux_gpib/linux_gpib_board.hpp"
#include "backends/gpib_resources/linux_gpib/linux_gpib_instrument.hpp"

namespace benchrig::gpib_resources {

Parsed<LinuxGpibBoardResource> LinuxGpibInterfaces::parse(const SettingEntry& entry,
                                                          std::string_view resource) {
    Parsed<LinuxGpibBoardResource> parsed;
    const std::vector<std::string_view> f = resource_fields(resource);
    const auto number = board(f[0], keywords[0]);
    if (f.size() != 2 || !number || !same_word(f[1], "INTFC")) {
        parsed.why = "expected " + std::string(form) + " for " + std::string(one);
        return parsed;
    }
    // Both numbers start as the resource's: GPIB1::INTFC alone means linux-gpib board 1, while
    // board_index: 0 beside it moves only the second number, so instruments stay GPIB1::...
    LinuxGpibBoardResource board{*number, *number, std::nullopt, true};
    if (const auto index = entry.integer(keys[0].key)) {
        board.board_index = static_cast<int>(*index);
    }
    // Checked after the override, since the default taken from the resource can be out of range
    // too; the message then asks for a board_index.
    if (board.board_index < 0 || board.board_index >= linux_gpib::board_count) {
        parsed.why = "linux-gpib's boards are 0 to " + std::to_string(linux_gpib::board_count - 1) +
                     (entry.has(keys[0].key) ? " (board_index)" : " (give its board_index)");
        return parsed;
    }
    // Zero is a valid EOS byte, so absence is kept as nullopt; 256 is refused.
    if (const auto eos = entry.integer(keys[1].key)) {
        if (*eos < 0 || *eos > 255) {
            parsed.why = "an eos of " + std::to_string(*eos) + " is no byte (0 to 255)";
            return parsed;
        }
        board.eos = static_cast<int>(*eos);
    }
    board.eot = entry.flag(keys[2].key).value_or(true);
    parsed.value = board;
    return parsed;
}

void LinuxGpibInterfaces::make_link(const GpibResource& resource,
                                    const LinuxGpibBoardResource& interface, BoardUse& use,
                                    const LinkSetup& setup, Route& route) {
    // Made by the first link and reused by later ones. The unchecked cast below relies on `made`
    // holding a LinuxGpibBoard.
    if (!use.made) use.made = std::make_shared<LinuxGpibBoard>(interface, use.where());
    route.link = std::make_unique<LinuxGpibInstrument>(
        std::static_pointer_cast<LinuxGpibBoard>(use.made), resource.address, setup);
    route.description += " on " + use.text;
}

}  // namespace benchrig::gpib_resources
