// VXI-11: TCPIP[board]::host[::device]::INSTR, device inst0 by default,
// gpib0,5 behind a LAN/GPIB gateway. A device name is kept as written: it
// is sent to the instrument as it stands.
#ifndef BENCHRIG_BACKENDS_GPIB_RESOURCES_VXI11_VXI11_TRANSPORT_HPP
#define BENCHRIG_BACKENDS_GPIB_RESOURCES_VXI11_VXI11_TRANSPORT_HPP

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "backends/gpib_resources/links/transport.hpp"

namespace benchrig::gpib_resources {

struct Vxi11Resource {
    std::string host;
    std::string device = "inst0";
};

struct Vxi11Transport : TransportDefaults {
    using Resource = Vxi11Resource;
    static constexpr std::array<SettingKey, 1> settings{{
        {"lock_timeout_ms", SettingType::integer,
         "how long a VXI-11 instrument with lock: session waits at first contact for the lock "
         "another client holds (0 to 3600000, default 10000)"},
    }};
    static constexpr bool locks = true;
    static constexpr int default_lock_timeout_ms = 10000;
    static constexpr int max_lock_timeout_ms = 3600000;
    struct Shared {
        int lock_timeout_ms = default_lock_timeout_ms;
    };
    static constexpr std::array<std::string_view, 1> keywords{"TCPIP"};
    static constexpr std::string_view form = "TCPIP::host[::device]::INSTR";
    static constexpr std::string_view what = "VXI-11 instruments and gateways";
    // TCPIP::host, TCPIP::host::INSTR, TCPIP::host::device[::INSTR]: every
    // TCPIP resource the socket transport does not read.
    static std::optional<Parsed<Resource>> parse(std::string_view keyword, int board,
                                                 std::span<const std::string_view> fields);
    static std::string destination(const Resource& resource);
    // The lock time of the settings, its fault added when `faults` is given.
    static Shared share(const BenchModel& bench, const BackendSettings& settings,
                        ModelFaults* faults);
    static void make_link(const Resource& resource, const LinkSetup& setup, Shared& shared,
                          Route& route);
};

}  // namespace benchrig::gpib_resources

#endif
