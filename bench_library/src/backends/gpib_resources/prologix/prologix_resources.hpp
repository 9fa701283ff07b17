// What the resource strings of Prologix controllers say, the interfaces of
// the back end's `interfaces` that GPIB[board]::... instruments are behind:
//
//   PRLGX-TCPIP[board]::host[::port]::INTFC  a GPIB-ETHERNET (port 1234)
//   PRLGX-ASRL[board]::device::INTFC         a GPIB-USB, a serial device
//
// A serial device's path is kept as written.
#ifndef BENCHRIG_BACKENDS_GPIB_RESOURCES_PROLOGIX_PROLOGIX_RESOURCES_HPP
#define BENCHRIG_BACKENDS_GPIB_RESOURCES_PROLOGIX_PROLOGIX_RESOURCES_HPP

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "backends/gpib_resources/links/gpib_address.hpp"
#include "backends/gpib_resources/links/resource_fields.hpp"

namespace benchrig::gpib_resources {

inline constexpr std::uint16_t prologix_tcp_port = 1234;

struct PrologixTcpInterface {
    int board = 0;
    std::string host;
    std::uint16_t port = prologix_tcp_port;
};

struct PrologixSerialInterface {
    int board = 0;
    std::string device;
};

using InterfaceResource = std::variant<PrologixTcpInterface, PrologixSerialInterface>;

Parsed<InterfaceResource> parse_interface_resource(std::string_view text);

int board_of(const InterfaceResource& interface);

// Where the controller is, "192.0.2.20:1234" or "/dev/ttyUSB0": one
// controller is no two interfaces.
std::string place_of(const InterfaceResource& interface);

}  // namespace benchrig::gpib_resources

#endif
