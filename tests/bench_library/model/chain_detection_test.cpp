// What chain detection reads of a chain from its scans (model/chain_detection):
// the devices and their IDCODEs, the instruction path split into their
// registers by their captures, several ways reported and picked among by
// the BSDL descriptions matched, and a chain that cannot be read (TDO held
// at 1 or 0, counts that disagree) said so. The reads are made here from
// chains of devices, as the scans of detection would read them.
#include "model/chain_detection.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "model/chain_reading.hpp"

namespace benchrig {
namespace {

using Idcode = std::optional<std::uint32_t>;

struct Device {
    Idcode idcode;
    std::string capture;  // what its IR captures, most significant bit left
};

std::string reversed(std::string text) {
    std::reverse(text.begin(), text.end());
    return text;
}

// What a scan of `bits` reads out of a path holding `content` (scan text,
// TDI end left): first the content from the TDO end, then what went in.
std::string scan_out(const std::string& content, const std::string& bits) {
    const std::string out = (reversed(content) + reversed(bits)).substr(0, bits.size());
    return reversed(out);
}

// The reads of detection's scans on a chain of `devices`, TDI end first.
ProbeReads reads_of(const std::vector<Device>& devices) {
    JtagModel chain;
    std::string captures;
    for (const Device& device : devices) {
        chain.chain.push_back({.idcode = device.idcode});
        captures += device.capture;
    }
    const std::vector<ProbeScan> idcodes = idcode_probe(max_detected_devices);
    const std::vector<ProbeScan> paths = path_probe(devices.size());
    return {.idcodes = scan_out(reset_data_path(chain), idcodes[0].bits),
            .instruction = scan_out(captures, paths[0].bits),
            .bypass = scan_out(std::string(devices.size(), '0'), paths[1].bits)};
}

DetectedChain detected(const std::vector<Device>& devices,
                       const DeviceCandidates& candidates = {}) {
    DetectedChain chain = read_chain(reads_of(devices));
    split_instruction_path(chain,
                           candidates.empty() ? DeviceCandidates(devices.size()) : candidates);
    return chain;
}

std::vector<std::vector<int>> lengths_of(const DetectedChain& chain) {
    std::vector<std::vector<int>> lengths;
    for (const DetectedDevice& device : chain.devices) lengths.push_back(device.ir_lengths);
    return lengths;
}

constexpr std::uint32_t mcu = 0x14D3716B, expander = 0x21024587;

TEST(ChainDetection, ReadsEachDeviceItsIdcodeAndItsRegister) {
    const DetectedChain chain =
        detected({{mcu, "0001"}, {expander, "00001"}, {std::nullopt, "001"}});
    ASSERT_TRUE(chain.known()) << why_unknown(chain);
    EXPECT_EQ(chain.ir_length, 12u);
    EXPECT_EQ(chain.capture, "000100001001");
    ASSERT_EQ(chain.devices.size(), 3u);
    EXPECT_EQ(chain.devices[0].idcode, mcu);
    EXPECT_EQ(chain.devices[1].idcode, expander);
    EXPECT_EQ(chain.devices[2].idcode, std::nullopt);
    EXPECT_EQ(lengths_of(chain), (std::vector<std::vector<int>>{{4}, {5}, {3}}));
    EXPECT_EQ(chain.devices[1].capture, "00001");
    EXPECT_EQ(chain.ways, (std::vector<std::vector<int>>{{4, 5, 3}}));
}

TEST(ChainDetection, AChainOfBypassDevicesAloneIsReadByItsBypassBits) {
    const DetectedChain chain = detected({{std::nullopt, "01"}, {std::nullopt, "00001"}});
    ASSERT_TRUE(chain.known()) << why_unknown(chain);
    EXPECT_EQ(lengths_of(chain), (std::vector<std::vector<int>>{{2}, {5}}));
    EXPECT_FALSE(chain.devices[0].idcode || chain.devices[1].idcode);
}

// A capture with a 1 above its 01 lets the path split at more places than
// the registers meet: BR-IOX16's 0X101 (X read 0) and BR-CLK8's 001.
TEST(ChainDetection, SeveralWaysToSplitThePathAreReportedAndTheBsdlFilesPickOne) {
    const std::vector<Device> devices{{0x3691644B, "00101"}, {0x20085097, "001"}};
    const DetectedChain ambiguous = detected(devices);
    EXPECT_FALSE(ambiguous.known());
    EXPECT_TRUE(ambiguous.fits_bsdl);
    EXPECT_EQ(ambiguous.way_count, 2u);
    EXPECT_EQ(ambiguous.ways, (std::vector<std::vector<int>>{{5, 3}, {3, 5}}));
    EXPECT_EQ(lengths_of(ambiguous), (std::vector<std::vector<int>>{{3, 5}, {3, 5}}));
    EXPECT_EQ(why_unknown(ambiguous),
              "the instruction path (8 bits, capturing 00101001) splits 2 ways into the "
              "registers of its 2 devices (IR lengths from the TDI end: 5+3, or 3+5): give the "
              "chain in the bench file, or its devices' BSDL files in bsdl_path");

    // Either device's description alone picks the way.
    const JtagDeviceModel expander_file{.ir_length = 5, .ir_capture = "0X101"};
    const JtagDeviceModel clock_file{.ir_length = 3, .ir_capture = "001"};
    for (const DeviceCandidates& candidates :
         {DeviceCandidates{{&expander_file}, {}}, DeviceCandidates{{}, {&clock_file}}}) {
        const DetectedChain chain = detected(devices, candidates);
        ASSERT_TRUE(chain.known()) << why_unknown(chain);
        EXPECT_EQ(lengths_of(chain), (std::vector<std::vector<int>>{{5}, {3}}));
        EXPECT_EQ(chain.devices[0].capture, "00101");
    }

    // A description whose register fits no way is no help, and said so.
    const JtagDeviceModel wrong_file{.ir_length = 4, .ir_capture = "0001"};
    const DetectedChain misfit = detected(devices, {{&wrong_file}, {}});
    EXPECT_FALSE(misfit.known());
    EXPECT_FALSE(misfit.fits_bsdl);
    EXPECT_EQ(misfit.way_count, 2u);
    EXPECT_NE(why_unknown(misfit).find("fits none of the IR lengths and captures of the BSDL "
                                       "files matched to its devices; without them it splits 2 "
                                       "ways"),
              std::string::npos)
        << why_unknown(misfit);
}

TEST(ChainDetection, ManyWaysAreCountedAndTheFirstListed) {
    // Every register captures 0101 or 01: six devices over 16 bits of
    // 0101 capture patterns split in many ways.
    std::vector<Device> devices(6, {std::nullopt, "01"});
    devices[0].capture = devices[1].capture = "010101";
    const DetectedChain chain = detected(devices);
    EXPECT_FALSE(chain.known());
    EXPECT_GT(chain.way_count, most_ways_listed);
    EXPECT_EQ(chain.ways.size(), most_ways_listed);
    EXPECT_NE(why_unknown(chain).find(", and " +
                                      std::to_string(chain.way_count - most_ways_listed) + " more"),
              std::string::npos)
        << why_unknown(chain);
}

TEST(ChainDetection, AChainThatCannotBeReadIsSaidSo) {
    const ProbeReads read = reads_of({{mcu, "0001"}, {std::nullopt, "001"}});
    const auto all = [](const std::string& like, char bit) {
        return std::string(like.size(), bit);
    };
    struct Case {
        const char* what;
        ProbeReads reads;
        std::string fault;
    };
    const Case cases[] = {
        {"TDO held at 1",
         {all(read.idcodes, '1'), all(read.instruction, '1'), all(read.bypass, '1')},
         "TDO reads 1 throughout: no device answers (no chain, the board unpowered, or TDO not "
         "connected)"},
        {"TDO held at 0",
         {all(read.idcodes, '0'), all(read.instruction, '0'), all(read.bypass, '0')},
         "TDO reads 0 throughout: TDO is held low, or nothing drives it"},
        // A device more in BYPASS than after reset: the data path after
        // reset read as one device.
        {"counts that disagree",
         {reads_of({{mcu, "0001"}}).idcodes, read.instruction, read.bypass},
         "after reset the data path holds 1 device (IDCODEs and bypass bits), and in BYPASS it "
         "counts 2 devices: a device whose reset selects neither IDCODE nor BYPASS?"},
        // The last bit out of the fill is a 0.
        {"the fill's 1s never out",
         {read.idcodes, read.instruction, "0" + read.bypass.substr(1)},
         "the 1s shifted into the data path in BYPASS did not come out of TDO in 128 bits"},
        {"the fill's 0s never out",
         {read.idcodes, read.instruction, all(read.bypass, '1')},
         "TDO did not show the 0s shifted into the data path in BYPASS before its 1s: TDO is "
         "not the chain's"},
    };
    for (const Case& c : cases) {
        const DetectedChain chain = read_chain(c.reads);
        EXPECT_EQ(chain.fault, c.fault) << c.what;
        EXPECT_FALSE(chain.known()) << c.what;
        EXPECT_EQ(why_unknown(chain), c.fault) << c.what;
    }
}

TEST(ChainDetection, ACaptureNotEndingIn01SplitsNoWay) {
    DetectedChain chain = read_chain(reads_of({{mcu, "0011"}}));
    split_instruction_path(chain, DeviceCandidates(1));
    EXPECT_EQ(chain.way_count, 0u);
    EXPECT_EQ(why_unknown(chain),
              "the instruction path (4 bits, capturing 0011) splits in no way into the registers "
              "of its 1 device, each 2 to 32 bits capturing ...01");
}

TEST(ChainDetection, DevicesAreNamedByTheirFilesOrTheirPlace) {
    DetectedChain chain = detected(
        {{0x3691644B, "00101"}, {mcu, "0001"}, {0x3691644B, "00101"}, {std::nullopt, "001"}},
        {{}, {}, {}, {}});
    // The first and third are one part, described by one file.
    JtagDeviceModel file{.name = "BR_IOX16",
                         .ir_length = 5,
                         .ir_capture = "0X101",
                         .idcode = 0x0691644B,
                         .idcode_pattern = "XXXX0110100100010110010001001011"};
    file.bsdl = BsdlSource{.file = "bsdl/br_iox16.bsd", .entity = "BR_IOX16"};
    EXPECT_TRUE(matches_idcode(file, 0x3691644B));
    EXPECT_FALSE(matches_idcode(file, 0x3691644A));
    split_instruction_path(chain, {{&file}, {}, {&file}, {}});
    ASSERT_TRUE(chain.known()) << why_unknown(chain);
    const JtagModel model = detected_model(chain, {&file, nullptr, &file, nullptr});
    ASSERT_EQ(model.chain.size(), 4u);
    EXPECT_EQ(model.chain[0].name, "BR_IOX16_0");
    EXPECT_EQ(model.chain[2].name, "BR_IOX16_2");
    EXPECT_EQ(model.chain[0].idcode, 0x3691644Bu);  // the version read, not the file's 0
    EXPECT_EQ(model.chain[0].bsdl->file, "bsdl/br_iox16.bsd");
    EXPECT_EQ(model.chain[1].name, "device1");
    EXPECT_TRUE(model.chain[1].identified_only);
    EXPECT_EQ(model.chain[1].ir_length, 4);
    EXPECT_EQ(model.chain[1].idcode, mcu);
    EXPECT_EQ(model.chain[1].ir_capture, "0001");
    EXPECT_EQ(model.chain[3].name, "device3");
    EXPECT_EQ(model.chain[3].idcode, std::nullopt);
}

}  // namespace
}  // namespace benchrig
