// Helpers of the tests of the real GPIB back end through the library's
// entry points: a bench on the resources back end, what a call prints on
// stderr, and how long it takes.
#ifndef BENCHRIG_TESTS_GPIB_RESOURCES_TEST_SUPPORT_HPP
#define BENCHRIG_TESTS_GPIB_RESOURCES_TEST_SUPPORT_HPP

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "assembly/build_bench.hpp"
#include "bench/bench.hpp"
#include "bench/settings.hpp"
#include "bench_file/default_bench.hpp"
#include "gpib_test_support.hpp"
#include "process/process_bench.hpp"

namespace benchrig_test {

// The default bench on the resources back end, its instruments given no
// identity to check (the peers the tests script answer what they are
// told, not *IDN?), unless `identities`.
inline benchrig::BenchModel resources_bench(bool identities = false) {
    benchrig::BenchModel model = benchrig::default_bench();
    model.backend(benchrig::Family::gpib).name = "resources";
    if (!identities) {
        for (benchrig::Placement& placement : model.instruments) placement.model.identity.clear();
    }
    return model;
}

// The back end's `interfaces` setting of the resource strings `texts`, as
// a bench file's list of strings gives it.
inline std::vector<benchrig::SettingEntry> interface_entries(
    const std::vector<std::string>& texts) {
    std::vector<benchrig::SettingEntry> entries;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        entries.push_back({.path = "backends.gpib.interfaces[" + std::to_string(i) + "]",
                           .values = {{"resource", texts[i]}}});
    }
    return entries;
}

// That bench with the supply at `supply_resource` and the meter at
// `meter_resource`, in place of the process's bench.
inline void install(const std::string& supply_resource, const std::string& meter_resource,
                    std::vector<std::string> interfaces = {}, long long connect_ms = 500) {
    benchrig::BenchModel model = resources_bench();
    auto& gpib = model.backend(benchrig::Family::gpib);
    gpib.settings.path = "backends.gpib";
    gpib.settings.values["connect_timeout_ms"] = connect_ms;
    if (!interfaces.empty()) gpib.settings.values["interfaces"] = interface_entries(interfaces);
    model.instruments[0].resource = supply_resource;
    model.instruments[1].resource = meter_resource;
    benchrig::process_bench() = benchrig::build_bench(model);
    benchrig::library_settings().reset();
}

// How long `body` takes, in milliseconds.
template <typename Body>
long long elapsed_ms(Body body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

// What `body` prints on stderr, debug lines off.
template <typename Body>
std::string printed(Body body) {
    testing::internal::CaptureStderr();
    body();
    return testing::internal::GetCapturedStderr();
}

// A fault of every read of the supply, said once: 100 queries print `line`
// once; with `failing` cleared one query gets "1" and prints nothing; with
// it set again 100 more print `line` once more.
inline void expect_read_fault_said_once(const std::string& line, std::atomic<bool>& failing) {
    const auto fail = [] {
        for (int call = 0; call < 100; ++call)
            EXPECT_EQ(query(supply, "MEAS?").result, BENCHRIG_E_NO_LISTENER);
    };
    EXPECT_EQ(printed(fail), line);
    failing = false;
    EXPECT_EQ(printed([] { EXPECT_EQ(reply_to(supply, "MEAS?"), "1"); }), "");
    failing = true;
    EXPECT_EQ(printed(fail), line);
}

// Waits, at most 3 s, until `flag` is set; whether it was.
inline bool wait_until_set(const std::atomic<bool>& flag) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!flag.load() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return flag.load();
}

// Time a sanitizer or a loaded machine may add to a bounded wait.
inline constexpr long long slack_ms = 400;

}  // namespace benchrig_test

#endif
