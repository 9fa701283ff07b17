#include "backends/gpib_resources/asrl/asrl_transport.hpp"

#include <memory>

#include "backends/gpib_resources/asrl/asrl_instrument.hpp"

namespace benchrig::gpib_resources {

std::optional<int> AsrlTransport::board_field(std::string_view field, std::string_view keyword) {
    if (field.size() > keyword.size() && field[keyword.size()] == '/' &&
        same_word(field.substr(0, keyword.size()), keyword))
        return 0;
    return board(field, keyword);
}

std::optional<Parsed<AsrlResource>> AsrlTransport::parse(std::string_view keyword, int board,
                                                         std::span<const std::string_view> f) {
    Parsed<AsrlResource> parsed;
    if (f.size() > 2 || (f.size() == 2 && !same_word(f[1], "INSTR"))) return parsed;
    const std::string_view rest = f[0].substr(keyword.size());
    if (rest.starts_with('/')) {
        parsed.value = AsrlResource{std::string(rest)};
        return parsed;
    }
    if (board < 1) {
        parsed.why = quoted(f[0]) +
                     " names no serial port: they are numbered from ASRL1, /dev/ttyS0; a device "
                     "is named by its path, ASRL/dev/ttyUSB0::INSTR";
        return parsed;
    }
    parsed.value = AsrlResource{"/dev/ttyS" + std::to_string(board - 1)};
    return parsed;
}

std::string AsrlTransport::destination(const AsrlResource& resource) {
    return "serial line " + resource.device;
}

void AsrlTransport::make_link(const AsrlResource& resource, const LinkSetup& setup, Shared&,
                              Route& route) {
    route.link = std::make_unique<AsrlInstrument>(resource, setup);
}

}  // namespace benchrig::gpib_resources
