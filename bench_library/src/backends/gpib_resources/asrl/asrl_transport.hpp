// Serial instruments: ASRL/dev/ttyUSB0::INSTR names the serial device by
// its path, ASRLn::INSTR the n-th serial port, /dev/ttyS(n-1), as VISA
// numbers them from 1 (COM1). The line's settings are the instrument's
// `serial` key in the bench file (model/serial_line_model.hpp).
#ifndef BENCHRIG_BACKENDS_GPIB_RESOURCES_ASRL_ASRL_TRANSPORT_HPP
#define BENCHRIG_BACKENDS_GPIB_RESOURCES_ASRL_ASRL_TRANSPORT_HPP

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "backends/gpib_resources/links/transport.hpp"

namespace benchrig::gpib_resources {

struct AsrlResource {
    std::string device;  // "/dev/ttyUSB0", kept as written
};

struct AsrlTransport : TransportDefaults {
    using Resource = AsrlResource;
    static constexpr std::array<std::string_view, 1> keywords{"ASRL"};
    static constexpr std::string_view form = "ASRL<n or /dev/path>::INSTR";
    static constexpr std::string_view what = "serial instruments";
    // The instruments of this transport take a `serial` key.
    static constexpr bool takes_serial_line = true;
    // What follows the keyword in the first field: a port's number or a
    // device's path; the number (0 for a path), or nothing for neither.
    static std::optional<int> board_field(std::string_view field, std::string_view keyword);
    static std::optional<Parsed<Resource>> parse(std::string_view keyword, int board,
                                                 std::span<const std::string_view> fields);
    static std::string destination(const Resource& resource);
    static void make_link(const Resource& resource, const LinkSetup& setup, Shared& shared,
                          Route& route);
};

}  // namespace benchrig::gpib_resources

#endif
