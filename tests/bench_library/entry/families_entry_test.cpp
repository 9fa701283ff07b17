// Benches of some families only, and families that wait, seen through the
// library's C entry points: this program builds the entry points in and puts
// its own benches in place of the process's bench.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "assembly/build_bench.hpp"
#include "bench/bench.hpp"
#include "bench_file/bench_file.hpp"
#include "bench_file/default_bench.hpp"
#include "debug_capture.hpp"
#include "gpib_test_support.hpp"
#include "process/process_bench.hpp"

namespace benchrig_test {
namespace {

// A bench of one supply, as a new user writes it.
constexpr std::string_view one_supply = R"(version: 1
instruments:
  - name: supply
    address: 5
    identity: "Acme,PS-1,0001,1.0"
)";

void install_file(std::string_view text) {
    const benchrig::ParsedBench parsed = benchrig::parse_bench(text, "one_supply.yaml");
    for (const auto& d : parsed.diagnostics) ADD_FAILURE() << d.text();
    ASSERT_TRUE(parsed.model);
    benchrig::process_bench() = benchrig::build_bench(*parsed.model);
}

TEST(OneFamilyBench, TheSupplyAnswersAndTheOtherFamiliesSayTheyAreNotThere) {
    install_file(one_supply);
    EXPECT_EQ(query(5, "*IDN?").text, "Acme,PS-1,0001,1.0");

    std::array<char, BENCHRIG_JTAG_SCAN_CAPACITY> out{};
    EXPECT_EQ(jtag_reset(), BENCHRIG_E_NO_FAMILY);
    EXPECT_EQ(jtag_set_clock(1000000), BENCHRIG_E_NO_FAMILY);
    EXPECT_EQ(jtag_scan_dr(8, "00000000", out.data()), BENCHRIG_E_NO_FAMILY);
    EXPECT_STREQ(out.data(), "ERROR: the bench has no JTAG chain");
    EXPECT_EQ(jtag_scan_ir(3, "111", out.data()), BENCHRIG_E_NO_FAMILY);
    EXPECT_STREQ(out.data(), "ERROR: the bench has no JTAG chain");
    EXPECT_EQ(VTXScanSetPin(11, 1), BENCHRIG_E_NO_FAMILY);
    signed char level = 7;
    EXPECT_EQ(VTXScanGetPin(1, &level), 0);
    EXPECT_EQ(level, 7);
    EXPECT_EQ(read_parallel_port(BENCHRIG_PPORT_LPT1), BENCHRIG_E_NO_FAMILY);
    EXPECT_EQ(write_parallel_port(BENCHRIG_PPORT_LPT1, 1), BENCHRIG_E_NO_FAMILY);
    char dataout[] = "0000";
    EXPECT_EQ(parallel_port_scan(2, 10, 3, "1010", dataout), BENCHRIG_E_NO_FAMILY);
    EXPECT_STREQ(dataout, "0000");
    // The settings are the library's, on every bench.
    EXPECT_EQ(jtag_set_debug(0), BENCHRIG_OK);
    EXPECT_EQ(VTXScanSetWaitTime(10), BENCHRIG_OK);
    EXPECT_EQ(VTXScanSetWaitTime(0), BENCHRIG_OK);
}

TEST(OneFamilyBench, EachCallOfAMissingFamilyPrintsOneDebugLine) {
    install_file(one_supply);
    std::array<char, BENCHRIG_JTAG_SCAN_CAPACITY> out{};
    EXPECT_EQ(printed_with_debug(jtag_set_debug, 1,
                                 [&] {
                                     jtag_reset();
                                     jtag_scan_dr(2, "01", out.data());
                                     read_parallel_port(0x378);
                                 }),
              "jtag: reset refused: the bench has no JTAG chain\n"
              "jtag: DR scan refused: the bench has no JTAG chain\n"
              "pport: read 0x378 refused (the bench has no parallel port)\n");
}

TEST(OneFamilyBench, ABenchWithoutGpibAnswersAtOnceWithoutATimeout) {
    install_file("version: 1\nparallel_ports:\n  - address: 0x378\n");
    ASSERT_EQ(set_gpib_timeout(60000), BENCHRIG_OK);
    // A timeout would be a minute; the debug line says there is no bus
    // instead of waiting one out.
    Reply reply;
    EXPECT_EQ(printed_with_debug(set_debug_gpib, 1, [&] { reply = query(5, "*IDN?"); }),
              "gpib: write 5: the bench has no GPIB bus (-12)\n");
    EXPECT_EQ(reply.result, BENCHRIG_E_NO_FAMILY);
    EXPECT_EQ(reply.text, "");
    ASSERT_EQ(set_gpib_timeout(BENCHRIG_GPIB_DEFAULT_TIMEOUT_MS), BENCHRIG_OK);
    EXPECT_EQ(read_parallel_port(0x378), 0x00);
}

// A GPIB bus that blocks in every read until the test lets it go, as a real
// bus waits on its instrument.
class BlockingGpibBus final : public benchrig::GpibBus {
  public:
    benchrig::GpibTransfer write(int, std::string_view message) override {
        return {.result = static_cast<int>(message.size())};
    }
    benchrig::GpibTransfer read(int, std::size_t, int) override {
        std::unique_lock lock(mutex_);
        reading_ = true;
        changed_.notify_all();
        // Bounded, so that a fault in the library fails the test rather than
        // hanging it.
        released_in_time_ =
            changed_.wait_for(lock, std::chrono::seconds(20), [&] { return released_; });
        return {.result = 1, .data = "1"};
    }

    void wait_until_reading() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(20), [&] { return reading_; });
    }
    void release() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    bool released_in_time() const { return released_in_time_; }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reading_ = false;
    bool released_ = false;
    bool released_in_time_ = false;
};

TEST(FamilyLocks, AGpibReadThatWaitsHoldsUpNeitherTheChainNorThePorts) {
    benchrig::Bench bench = benchrig::build_bench(benchrig::default_bench());
    auto blocking = std::make_unique<BlockingGpibBus>();
    BlockingGpibBus& bus = *blocking;
    bench.gpib.backend = std::move(blocking);
    benchrig::process_bench() = std::move(bench);

    auto waiting = std::async(std::launch::async, [] { return query(5, "*IDN?"); });
    bus.wait_until_reading();
    // The GPIB bus is busy inside its read now; the chain and the ports
    // answer meanwhile, from this thread.
    std::array<char, BENCHRIG_JTAG_SCAN_CAPACITY> out{};
    EXPECT_EQ(jtag_reset(), BENCHRIG_OK);
    EXPECT_EQ(jtag_scan_dr(65, std::string(65, '0').c_str(), out.data()), 65);
    EXPECT_EQ(std::string_view(out.data(), 32), "00010100110100110111000101101011");
    EXPECT_EQ(VTXScanSetPin(11, 1), BENCHRIG_OK);
    signed char level = 0;
    EXPECT_EQ(VTXScanGetPin(1, &level), 1);
    EXPECT_EQ(level, 1);
    EXPECT_EQ(write_parallel_port(BENCHRIG_PPORT_LPT2, 0x07), BENCHRIG_OK);
    EXPECT_EQ(read_parallel_port(BENCHRIG_PPORT_LPT2 + 1) & 0x38, 0x38);
    EXPECT_EQ(set_gpib_timeout(100), BENCHRIG_OK);
    EXPECT_EQ(set_gpib_timeout(BENCHRIG_GPIB_DEFAULT_TIMEOUT_MS), BENCHRIG_OK);
    EXPECT_EQ(waiting.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the GPIB read returned before it was let go";

    bus.release();
    EXPECT_EQ(waiting.get().text, "1");
    EXPECT_TRUE(bus.released_in_time());
}

}  // namespace
}  // namespace benchrig_test
