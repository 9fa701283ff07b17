// The GPIB back end of real instruments, as a row of the back-end table:
// every instrument of the bench file names where it is with its
// `resource`, and the Prologix controllers its GPIB resources go through
// are the back end's `interfaces`. An instrument's `identity`, when the
// file gives one, is checked against its *IDN? answer at first contact
// (identity_check.hpp).
#ifndef BENCHRIG_BACKENDS_GPIB_RESOURCES_RESOURCES_BACKEND_HPP
#define BENCHRIG_BACKENDS_GPIB_RESOURCES_RESOURCES_BACKEND_HPP

#include <array>

#include "bench/backend.hpp"

namespace benchrig::gpib_resources {

void check(const BenchModel& model, const BackendSettings& settings, ModelFaults& faults);
void build(const BenchModel& model, const BackendSettings& settings, BenchAssembly& assembly);

inline constexpr int default_connect_timeout_ms = 1000;
inline constexpr int max_connect_timeout_ms = 60000;

inline constexpr std::array<SettingKey, 2> settings{{
    {"interfaces", SettingType::texts,
     "the Prologix controllers GPIB[board]::... resources go through: "
     "PRLGX-TCPIP[board]::host[::port]::INTFC, PRLGX-ASRL[board]::device::INTFC"},
    {"connect_timeout_ms", SettingType::integer,
     "how long connecting may take, beside the GPIB timeout (1 to 60000, default 1000)"},
}};

inline constexpr Backend backend{
    .family = Family::gpib,
    .name = "resources",
    .summary =
        "real instruments, each at its resource string: SCPI sockets, VXI-11 "
        "instruments and gateways, Prologix controllers over TCP or serial",
    .settings = settings,
    .check = check,
    .build = build,
};

}  // namespace benchrig::gpib_resources

#endif
