// Noise a bench file puts on a signal or an input: readings spread as the
// file says, the same file read the same way gives the same readings, and
// each noisy terminal draws from a stream of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bench_file/bench_file.hpp"
#include "bench_model_test_support.hpp"

namespace benchrig::sim::test {
namespace {

constexpr int psu = 5;
constexpr int quiet = 21;  // reads psu exactly
constexpr int dmm = 22;    // its own input noise, sigma 10 mV
constexpr int twin = 23;   // the same input noise and seed as dmm

// `psu_noise` and `dmm_seed` are spliced into the file.
std::string bench_text(std::string_view psu_noise, int dmm_seed) {
    const std::string meter_commands = R"(
    properties:
      - {name: samples, type: integer, minimum: 1, maximum: 68, default: 1}
    commands:
      - {header: "READ?", action: query_input, reading: input, samples: samples}
      - {header: "SAMPle:COUNt", action: set_property, property: samples}
)";
    const auto meter = [&](std::string_view name, int address, std::string_view noise) {
        return "  - name: " + std::string(name) + "\n    address: " + std::to_string(address) +
               "\n    identity: T,DMM,1,1\n    inputs:\n      - {name: input" + std::string(noise) +
               "}" + meter_commands;
    };
    const std::string seed = std::to_string(dmm_seed);
    return R"(version: 1
instruments:
  - name: psu
    address: 5
    identity: T,PSU,1,1
    properties:
      - {name: voltage, type: number, minimum: 0, maximum: 30, default: 10, unit: V}
    signals:
      - {name: out, kind: gated_property, property: voltage)" +
           std::string(psu_noise) + R"(}
    commands:
      - {header: "VOLTage", action: set_property, property: voltage}
      - {header: "MEASure:VOLTage?", action: query_signal, reading: out}
)" + meter("quiet", quiet, "") +
           meter("dmm", dmm, ", noise: {sigma: 0.01, seed: " + seed + "}") +
           meter("twin", twin, ", noise: {sigma: 0.01, seed: " + seed + "}") + R"(connections:
  - {from: psu.out, to: quiet.input}
  - {from: psu.out, to: dmm.input}
  - {from: psu.out, to: twin.input}
)";
}

BenchModel noisy_bench(std::string_view psu_noise = "", int dmm_seed = 7) {
    const ParsedBench parsed = parse_bench(bench_text(psu_noise, dmm_seed), "noise.yaml");
    for (const BenchDiagnostic& d : parsed.diagnostics) ADD_FAILURE() << d.text();
    return parsed.model.value_or(BenchModel{});
}

// `count` readings of `command` at `address`, one query each.
std::vector<double> readings(SimulatedGpibBus& bus, int address, std::string_view command,
                             int count) {
    std::vector<double> values;
    for (int i = 0; i < count; ++i) {
        send(bus, address, command);
        const std::vector<std::string> reply = replies(bus, address);
        EXPECT_EQ(reply.size(), 1u);
        if (reply.size() != 1) break;
        values.push_back(std::strtod(reply.front().c_str(), nullptr));
    }
    return values;
}

double mean(const std::vector<double>& values) {
    double sum = 0.0;
    for (const double v : values) sum += v;
    return sum / static_cast<double>(values.size());
}

double spread(const std::vector<double>& values) {
    const double m = mean(values);
    double sum = 0.0;
    for (const double v : values) sum += (v - m) * (v - m);
    return std::sqrt(sum / static_cast<double>(values.size() - 1));
}

TEST(ReadingNoise, SpreadsReadingsAsTheFileSays) {
    constexpr int count = 2000;
    struct Case {
        const char* what;
        std::string psu_noise;
        int address;
        std::string command;
        double sigma;
    };
    const Case cases[] = {
        {"an input's own noise, in volts", "", dmm, "READ?", 0.01},
        {"an exact input", "", quiet, "READ?", 0.0},
        {"a signal's noise, in percent of 10 V", ", noise: {sigma_percent: 1}", psu, "MEAS:VOLT?",
         0.1},
        {"a noisy signal reaches every input it is wired to", ", noise: {sigma_percent: 1}", quiet,
         "READ?", 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedGpibBus bus(noisy_bench(c.psu_noise));
        const std::vector<double> values = readings(bus, c.address, c.command, count);
        ASSERT_EQ(values.size(), static_cast<std::size_t>(count));
        // The readings are printed with seven digits, which is far finer
        // than these bounds; the mean within four standard errors.
        EXPECT_NEAR(mean(values), 10.0, 4.0 * c.sigma / std::sqrt(count) + 1e-6);
        EXPECT_NEAR(spread(values), c.sigma, 0.1 * c.sigma + 1e-6);
    }
}

TEST(ReadingNoise, TheSameFileReadTheSameWayGivesTheSameReadings) {
    SimulatedGpibBus first(noisy_bench());
    SimulatedGpibBus second(noisy_bench());
    const std::vector<double> once = readings(first, dmm, "READ?", 50);
    EXPECT_EQ(readings(second, dmm, "READ?", 50), once);
    // *RST leaves the stream where it is: the readings go on, not over.
    send(first, dmm, "*RST");
    EXPECT_NE(readings(first, dmm, "READ?", 50), once);
}

TEST(ReadingNoise, EachTerminalDrawsFromAStreamOfItsOwn) {
    SimulatedGpibBus alone(noisy_bench());
    const std::vector<double> dmm_alone = readings(alone, dmm, "READ?", 20);

    // Reading another noisy instrument in between changes nothing of dmm's.
    SimulatedGpibBus interleaved(noisy_bench());
    std::vector<double> dmm_interleaved;
    std::vector<double> twin_interleaved;
    for (int i = 0; i < 20; ++i) {
        dmm_interleaved.push_back(readings(interleaved, dmm, "READ?", 1).at(0));
        twin_interleaved.push_back(readings(interleaved, twin, "READ?", 1).at(0));
    }
    EXPECT_EQ(dmm_interleaved, dmm_alone);
    // The twin has dmm's seed but its own name, so its own stream.
    EXPECT_NE(twin_interleaved, dmm_alone);

    SimulatedGpibBus reseeded(noisy_bench("", 8));
    EXPECT_NE(readings(reseeded, dmm, "READ?", 20), dmm_alone);
}

TEST(ReadingNoise, EachReadingOfASampleCountDrawsAgain) {
    SimulatedGpibBus bus(noisy_bench());
    send(bus, dmm, "SAMP:COUN 68;:READ?");
    const std::vector<std::string> reply = replies(bus, dmm);
    ASSERT_EQ(reply.size(), 1u) << "68 readings fit one read";
    std::vector<double> values;
    for (std::size_t at = 0; at != std::string::npos;) {
        const std::size_t comma = reply.front().find(',', at);
        values.push_back(std::strtod(reply.front().substr(at, comma - at).c_str(), nullptr));
        at = comma == std::string::npos ? comma : comma + 1;
    }
    ASSERT_EQ(values.size(), 68u);
    EXPECT_GT(spread(values), 0.005);
    EXPECT_TRUE(errors(bus, dmm).empty());
}

}  // namespace
}  // namespace benchrig::sim::test
