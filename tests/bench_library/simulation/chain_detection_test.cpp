// Chain detection (assembly/chain_detection.hpp) on simulated chains whose
// bench files describe them: each chain found is the one described, device
// by device (IDCODE, IR length); the devices are matched to the BSDL files
// of bsdl_path by their IDCODEs, which pick among several ways to split the
// instruction path, and a device matched to none or to several files is
// said so and known by its IDCODE alone. A device given by its IR length and
// IDCODE alone runs on the simulation too, and a chain without a board
// refuses the pin calls.
#include "assembly/chain_detection.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "backends/simulation/simulated_jtag_chain.hpp"
#include "bench_file/bench_file.hpp"
#include "bench_file/default_bench.hpp"
#include "bench_model_test_support.hpp"
#include "model/jtag_lookup.hpp"

namespace benchrig {
namespace {

namespace fs = std::filesystem;

BenchModel loaded(const std::string& path) {
    const ParsedBench parsed = load_bench_file(path);
    for (const BenchDiagnostic& d : parsed.diagnostics) ADD_FAILURE() << d.text();
    return parsed.model.value_or(BenchModel{});
}

std::string examples(const std::string& file) {
    return std::string(BENCHRIG_EXAMPLE_BENCHES) + "/" + file;
}

// The chain found matches the described one device by device.
void expect_as_described(const ChainDetection& detection, const JtagModel& described,
                         const std::string& what) {
    ASSERT_TRUE(detection.runs()) << what << ": " << detection.failure;
    const JtagModel& found = *detection.model;
    ASSERT_EQ(found.chain.size(), described.chain.size()) << what;
    for (std::size_t i = 0; i < found.chain.size(); ++i) {
        EXPECT_EQ(found.chain[i].idcode, described.chain[i].idcode) << what << " device " << i;
        EXPECT_EQ(found.chain[i].ir_length, described.chain[i].ir_length)
            << what << " device " << i;
    }
}

TEST(ChainDetectionOnTheSimulation, EachChainFoundIsTheOneItsBenchFileDescribes) {
    std::vector<std::string> files{examples("board_bring_up.yaml"), examples("meter_readings.yaml"),
                                   examples("parallel_jtag_cable.yaml"),
                                   std::string(BENCHRIG_TEST_BENCHES) +
                                       "/../../examples/benches/"
                                       "odd_chain.yaml"};
    std::vector<BenchModel> benches{default_bench()};
    for (const std::string& file : files) benches.push_back(loaded(file));
    for (std::size_t i = 0; i < benches.size(); ++i) {
        const ChainDetection detection = detect_chain(benches[i]);
        expect_as_described(detection, benches[i].jtag, i == 0 ? "default" : files[i - 1]);
        EXPECT_EQ(detection.backend, "simulation");
        for (const JtagDeviceModel& device : detection.model->chain)
            EXPECT_TRUE(device.identified_only) << device.name << ": no bsdl_path, no file";
    }
}

TEST(ChainDetectionOnTheSimulation, AChainOfBypassDevicesIsCountedByItsBypassBits) {
    BenchModel bench = default_bench();
    for (JtagDeviceModel& device : bench.jtag.chain) {
        device = identified_device(device.name, device.ir_length, std::nullopt);
    }
    bench.jtag.board = {};
    bench.port_line_wires.clear();
    const ChainDetection detection = detect_chain(bench);
    expect_as_described(detection, bench.jtag, "three bypass devices");
    EXPECT_EQ(detection.chain.capture, "000100001001");
}

// BR-IOX16 captures 0X101 and BR-CLK8 001: without their files the path
// splits two ways; with bsdl_path each device is its file's.
TEST(ChainDetectionOnTheSimulation, BsdlFilesSplitWhatTheCaptureLeavesOpen) {
    BenchModel bench = loaded(examples("bsdl_board.yaml"));
    const ChainDetection open = detect_chain(bench);
    EXPECT_FALSE(open.runs());
    EXPECT_EQ(open.chain.way_count, 2u);
    EXPECT_NE(open.failure.find("splits 2 ways"), std::string::npos) << open.failure;

    bench.jtag.bsdl_path = {{.written = "bsdl", .path = examples("bsdl")}};
    const ChainDetection matched = detect_chain(bench);
    expect_as_described(matched, bench.jtag, "bsdl_board with bsdl_path");
    EXPECT_EQ(matched.library_files, 2u);
    EXPECT_EQ(matched.matches,
              (std::vector<std::vector<std::string>>{{"bsdl/br_iox16.bsd"}, {"bsdl/br_clk8.bsd"}}));
    const JtagModel& found = *matched.model;
    for (std::size_t i = 0; i < 2; ++i) {
        const JtagDeviceModel& device = found.chain[i];
        const JtagDeviceModel& described = bench.jtag.chain[i];
        EXPECT_EQ(device.name, described.bsdl->entity);
        EXPECT_EQ(device.boundary.size(), described.boundary.size());
        EXPECT_EQ(device.instructions.size(), described.instructions.size());
        EXPECT_FALSE(device.identified_only);
    }
}

class ChainDetectionFolder : public ::testing::Test {
  protected:
    ChainDetectionFolder() {
        std::string pattern = (fs::temp_directory_path() / "benchrig-detect-XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
    }
    ~ChainDetectionFolder() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    void copy(const std::string& from, const std::string& as) {
        fs::copy_file(examples("bsdl/" + from), folder_ / as);
    }
    fs::path folder_;
};

TEST_F(ChainDetectionFolder, ADeviceMatchedToNoFileOrToSeveralIsKnownByItsIdcode) {
    // The expander's file twice (a part in two packages), the clock's not
    // at all, and a file that is no BSDL file.
    copy("br_iox16.bsd", "br_iox16.bsd");
    copy("br_iox16.bsd", "BR_IOX16_BGA.BSDL");
    std::ofstream(folder_ / "notes.bsm") << "not a BSDL file\n";
    std::ofstream(folder_ / "readme.txt") << "left alone\n";
    BenchModel bench = loaded(examples("bsdl_board.yaml"));
    bench.jtag.bsdl_path = {{.written = "lib", .path = folder_.string()}};
    const ChainDetection detection = detect_chain(bench);
    ASSERT_TRUE(detection.runs()) << detection.failure;
    EXPECT_EQ(detection.library_files, 3u);
    EXPECT_EQ(detection.matches, (std::vector<std::vector<std::string>>{
                                     {"lib/BR_IOX16_BGA.BSDL", "lib/br_iox16.bsd"}, {}}));
    // Both files give one IR length and capture, so the path splits one way.
    expect_as_described(detection, bench.jtag, "a device of two files, one of none");
    EXPECT_EQ(detection.model->chain[0].name, "device0");
    EXPECT_EQ(detection.model->chain[1].name, "device1");
    EXPECT_TRUE(detection.model->chain[0].identified_only);
}

TEST_F(ChainDetectionFolder, AFolderThatIsNotThereIsSaidSo) {
    BenchModel bench = loaded(examples("bsdl_board.yaml"));
    bench.jtag.bsdl_path = {{.written = "gone", .path = (folder_ / "gone").string()},
                            {.written = "bsdl", .path = examples("bsdl")}};
    const ChainDetection detection = detect_chain(bench);
    EXPECT_TRUE(detection.runs()) << detection.failure;
    ASSERT_EQ(detection.library_faults.size(), 1u);
    EXPECT_NE(detection.library_faults.front().find("cannot read the folder"), std::string::npos);
}

// The devices a chain found without files has: known by their IR lengths
// and IDCODEs, as a bench file gives them by those keys alone. Reset
// selects each IDCODE; every instruction is BYPASS; there is no pin device.
TEST(ChainDetectionOnTheSimulation, ADeviceKnownByItsIdcodeAloneRunsOnTheSimulation) {
    const BenchModel bench = sim::test::bench_of_text(
        "version: 1\njtag:\n  chain:\n"
        "    - {name: device0, ir_length: 4, idcode: 0x14D3716B}\n"
        "    - {name: device1, ir_length: 3}\n",
        "identified.yaml");
    ASSERT_EQ(bench.jtag.chain.size(), 2u);
    EXPECT_TRUE(bench.jtag.chain[0].identified_only);
    sim::SimulatedJtagChain chain(bench.jtag);
    chain.reset();
    EXPECT_EQ(chain.scan(ScanPath::data, std::string(40, '1')).scan_out,
              std::string(7, '1') + "00010100110100110111000101101011" + "0");
    // No opcode selects the IDCODE again: every one is BYPASS.
    chain.scan(ScanPath::instruction,
               "0110"
               "000");
    EXPECT_EQ(chain.scan(ScanPath::data, std::string(4, '1')).scan_out, "1100");
    EXPECT_EQ(chain.set_pin(1, 1).result, BENCHRIG_E_BAD_PIN);
    EXPECT_EQ(chain.prepare_pin_read(1).result, BENCHRIG_E_BAD_PIN);
}

}  // namespace
}  // namespace benchrig
