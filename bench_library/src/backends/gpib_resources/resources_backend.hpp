// The GPIB back end of real instruments, as a row of the back-end table:
// every instrument of the bench file names where it is with its
// `resource`, which one of the transports of transport_table.hpp reaches,
// their settings among the back end's. An instrument's `identity`, when
// the file gives one, is checked against its *IDN? answer at first contact
// (links/identity_check.hpp).
#ifndef BENCHRIG_BACKENDS_GPIB_RESOURCES_RESOURCES_BACKEND_HPP
#define BENCHRIG_BACKENDS_GPIB_RESOURCES_RESOURCES_BACKEND_HPP

#include <array>
#include <string_view>

#include "backends/gpib_resources/transport_table.hpp"
#include "bench/backend.hpp"
#include "text/constant_text.hpp"

namespace benchrig::gpib_resources {

void check(const BenchModel& model, const BackendSettings& settings, ModelFaults& faults);
void build(const BenchModel& model, const BackendSettings& settings, BenchAssembly& assembly);

// The values of an instrument's `lock`.
inline constexpr std::string_view lock_none = "none";
inline constexpr std::string_view lock_session = "session";

inline constexpr int default_connect_timeout_ms = 1000;
inline constexpr int max_connect_timeout_ms = 60000;

inline constexpr auto settings = Transports::settings_and(std::array<SettingKey, 1>{{
    {"connect_timeout_ms", SettingType::integer,
     "how long connecting may take, beside the GPIB timeout (1 to 60000, default 1000)"},
}});

inline constexpr auto summary = constant_text([](auto put) {
    put("real instruments, each at its resource string: ");
    Transports::whats(put);
});

inline constexpr Backend backend{
    .family = Family::gpib,
    .name = "resources",
    .summary = summary.view(),
    .settings = settings,
    .check = check,
    .build = build,
};

}  // namespace benchrig::gpib_resources

#endif
