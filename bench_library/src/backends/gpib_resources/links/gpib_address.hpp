// Where an instrument is on a GPIB bus, and which bus: what the resource
// GPIB[board]::primary[::secondary][::INSTR] says, whatever interface of
// the back end (interface_table.hpp) reaches that board.
#ifndef BENCHRIG_BACKENDS_GPIB_RESOURCES_LINKS_GPIB_ADDRESS_HPP
#define BENCHRIG_BACKENDS_GPIB_RESOURCES_LINKS_GPIB_ADDRESS_HPP

#include <optional>
#include <string>

namespace benchrig::gpib_resources {

// A GPIB address: primary 0 to 30, and the VISA secondary 0 to 30 (sent on
// the bus as 96 + secondary) when the instrument has one.
struct GpibAddress {
    int primary = 0;
    std::optional<int> secondary{};
    bool operator==(const GpibAddress&) const = default;
};

struct GpibResource {
    int board = 0;
    GpibAddress address{};
};

// "22" or "22,3", for messages. (Appended piece by piece: a short literal
// put before a temporary string trips GCC 12's -Wrestrict false positive.)
inline std::string named(const GpibAddress& address) {
    std::string name = std::to_string(address.primary);
    if (address.secondary) {
        name += ',';
        name += std::to_string(*address.secondary);
    }
    return name;
}

}  // namespace benchrig::gpib_resources

#endif
