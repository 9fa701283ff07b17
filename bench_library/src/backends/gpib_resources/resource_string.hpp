// The VISA-style resource strings that say where a GPIB address's instrument
// really is, as a bench file writes them: an instrument's `resource`, and
// the Prologix controllers (the "interfaces") that GPIB resources go through.
//
//   TCPIP[board]::host::port::SOCKET        SCPI on a raw TCP socket
//   TCPIP[board]::host[::device]::INSTR     VXI-11; device inst0 by default,
//                                           gpib0,5 behind a LAN/GPIB gateway
//   GPIB[board]::primary[::secondary][::INSTR]
//                                           an instrument on the GPIB bus of
//                                           interface `board`
//   PRLGX-TCPIP[board]::host[::port]::INTFC a Prologix GPIB-ETHERNET (port 1234)
//   PRLGX-ASRL[board]::device::INTFC        a Prologix GPIB-USB, a serial device
//
// Keywords are matched without regard to case; a VXI-11 device name and a
// serial device's path are kept as written (the device name is sent to the
// instrument as it stands); an IPv6 host is written in brackets, "[::1]".
#ifndef BENCHRIG_BACKENDS_GPIB_RESOURCES_RESOURCE_STRING_HPP
#define BENCHRIG_BACKENDS_GPIB_RESOURCES_RESOURCE_STRING_HPP

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace benchrig::gpib_resources {

struct SocketResource {
    std::string host;
    std::uint16_t port = 0;
};

struct Vxi11Resource {
    std::string host;
    std::string device = "inst0";
};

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

using InstrumentResource = std::variant<SocketResource, Vxi11Resource, GpibResource>;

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

// A parse: the value, or why the text is none.
template <typename T>
struct Parsed {
    std::optional<T> value{};
    std::string why{};
};

Parsed<InstrumentResource> parse_instrument_resource(std::string_view text);
Parsed<InterfaceResource> parse_interface_resource(std::string_view text);

int board_of(const InterfaceResource& interface);

}  // namespace benchrig::gpib_resources

#endif
