// What every JTAG back end says of a chain that does not read as its bench
// file describes it (model/chain_reading): each device's IDCODE read and
// expected, and what the chain looks like, from the data path read after
// Test-Logic-Reset and the instruction path's capture.
#include "model/chain_reading.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace benchrig {
namespace {

using Idcode = std::optional<std::uint32_t>;

constexpr std::uint32_t mcu = 0x14D3716B, expander = 0x21024587, other = 0x3BA00477;

// The built-in bench's three devices, TDI end first; the first captures
// 0X01 (as a BSDL file may give it), the others 0...01.
JtagModel bench_chain() {
    JtagModel model;
    model.chain = {
        {.name = "BR-MCU7", .ir_length = 4, .ir_capture = "0X01", .idcode = mcu},
        {.name = "BR-PX24", .ir_length = 5, .idcode = expander},
        {.name = "BR-GL3", .ir_length = 3},
    };
    return model;
}

const std::string ones(chain_reading_margin, '1');

// What a chain of these devices (TDI end first) reads after reset, ones
// shifted in behind it.
std::string data_read(const std::vector<Idcode>& devices) {
    JtagModel chain;
    for (const Idcode& idcode : devices) chain.chain.push_back({.idcode = idcode});
    return ones + reset_data_path(chain);
}

// What their instruction registers capture, each given TDI end first.
std::string capture_read(const std::vector<std::string>& captures) {
    std::string bits = ones;
    for (const std::string& capture : captures) bits += capture;
    return bits;
}

TEST(ChainReading, AChainThatDiffersIsDescribedDeviceByDevice) {
    struct Case {
        const char* what;
        std::string data;
        std::optional<std::string> capture;
        std::string expected;
    };
    const std::string prefix = "after reset, from TDI to TDO, ";
    const std::string all_as_expected =
        "BR-MCU7 reads 0x14D3716B (as expected), BR-PX24 reads 0x21024587 (as expected), "
        "BR-GL3 reads no IDCODE (as expected): ";
    const Case cases[] = {
        {"reversed", data_read({std::nullopt, expander, mcu}), std::nullopt,
         prefix + "BR-MCU7 reads no IDCODE (expected 0x14D3716B), BR-PX24 reads 0x21024587 (as "
                  "expected), BR-GL3 reads 0x14D3716B (expected no IDCODE): the devices read in "
                  "reverse order (jtag.chain lists them from the TDI end to the TDO end)"},
        {"one more, with an IDCODE", data_read({mcu, other, expander, std::nullopt}), std::nullopt,
         prefix +
             "BR-MCU7 reads 0x14D3716B (as expected), BR-PX24 reads 0x3BA00477 (expected "
             "0x21024587), BR-GL3 reads 0x21024587 (expected no IDCODE), device 4 reads no "
             "IDCODE (beyond the bench file's chain): a device more than the bench file lists: "
             "0x3BA00477 between BR-MCU7 and BR-PX24"},
        {"one more at the TDI end", data_read({other, mcu, expander, std::nullopt}), std::nullopt,
         prefix + "BR-MCU7 reads 0x3BA00477 (expected 0x14D3716B), BR-PX24 reads 0x14D3716B "
                  "(expected 0x21024587), BR-GL3 reads 0x21024587 (expected no IDCODE), device 4 "
                  "reads no IDCODE (beyond the bench file's chain): a device more than the bench "
                  "file lists: 0x3BA00477 at the TDI end, before BR-MCU7"},
        {"one more, in bypass", data_read({mcu, expander, std::nullopt, std::nullopt}),
         std::nullopt,
         prefix + all_as_expected.substr(0, all_as_expected.size() - 2) +
             ", device 4 reads no IDCODE (beyond the bench file's chain): a device more than "
             "the bench file lists: one without an IDCODE between BR-PX24 and BR-GL3"},
        {"one less", data_read({mcu, std::nullopt}), std::nullopt,
         prefix + "BR-MCU7 reads 0x14D3716B (as expected), BR-PX24 reads no IDCODE (expected "
                  "0x21024587), BR-GL3 reads nothing (expected no IDCODE): a device less than the "
                  "bench file lists: BR-PX24 (0x21024587) is not there"},
        {"two more", data_read({mcu, other, other, expander, std::nullopt}), std::nullopt,
         prefix +
             "BR-MCU7 reads 0x14D3716B (as expected), BR-PX24 reads 0x3BA00477 (expected "
             "0x21024587), BR-GL3 reads 0x3BA00477 (expected no IDCODE), device 4 reads "
             "0x21024587 (beyond the bench file's chain), device 5 reads no IDCODE (beyond the "
             "bench file's chain): the chain reads 5 devices, the bench file lists 3"},
        {"another version", data_read({mcu, 0x31024587, std::nullopt}), std::nullopt,
         prefix +
             "BR-MCU7 reads 0x14D3716B (as expected), BR-PX24 reads 0x31024587 (expected "
             "0x21024587), BR-GL3 reads no IDCODE (as expected): BR-PX24 is another version of "
             "its part (version 3, the bench file gives 2)"},
        {"another part", data_read({mcu, other, std::nullopt}), std::nullopt,
         prefix +
             "BR-MCU7 reads 0x14D3716B (as expected), BR-PX24 reads 0x3BA00477 (expected "
             "0x21024587), BR-GL3 reads no IDCODE (as expected): another device than the bench "
             "file gives sits at BR-PX24"},
        // The IDCODEs match; the capture shows a 6-bit instruction register
        // where the bench file has 5 bits, and a pattern with an X matched.
        {"a longer instruction register", data_read({mcu, expander, std::nullopt}),
         capture_read({"0101", "000001", "001"}),
         prefix + all_as_expected +
             "the IDCODEs are as expected, but BR-PX24's instruction register reads 6 bits long "
             "(it captures 000001), the bench file gives ir_length 5"},
        {"a shorter instruction register", data_read({mcu, expander, std::nullopt}),
         capture_read({"0001", "00001", "01"}),
         prefix + all_as_expected +
             "the IDCODEs are as expected, but BR-GL3's instruction register reads 2 bits long "
             "(it captures 01), the bench file gives ir_length 3"},
        {"as described", data_read({mcu, expander, std::nullopt}),
         capture_read({"0001", "00001", "001"}),
         prefix + all_as_expected +
             "read again, the IDCODEs and the instruction captures are as the bench file gives "
             "them"},
        {"as described, no capture", data_read({mcu, expander, std::nullopt}), std::nullopt,
         prefix + all_as_expected + "read again, the IDCODEs are as the bench file gives them"},
        {"all ones", std::string(200, '1'), std::nullopt,
         "TDO reads all ones after reset: no device answers (no chain, the board unpowered, or "
         "TDO not connected)"},
        {"all zeros", std::string(200, '0'), std::string(200, '0'),
         "TDO reads 0 throughout after reset: no IDCODE and no end of the chain (TDO held "
         "low?)"},
        // The read ends before the chain does: what was read is listed, no count is judged.
        {"no end", reset_data_path(bench_chain()), std::nullopt,
         prefix + all_as_expected.substr(0, all_as_expected.size() - 2) +
             ": the chain reads 3 devices or more, the bench file lists 3"},
    };
    const JtagModel model = bench_chain();
    for (const Case& c : cases) {
        const std::optional<std::string_view> capture =
            c.capture ? std::optional<std::string_view>(*c.capture) : std::nullopt;
        EXPECT_EQ(describe_chain_mismatch(model, idcodes_in(c.data), capture), c.expected)
            << c.what;
    }
}

TEST(ChainReading, TheDevicesOfADataPathAreItsIdcodesAndBypassBits) {
    const IdcodesRead read = idcodes_in(data_read({mcu, std::nullopt, expander}));
    EXPECT_TRUE(read.ended);
    EXPECT_EQ(read.devices, (std::vector<Idcode>{mcu, std::nullopt, expander}));
    // Cut short inside an IDCODE: the devices read so far, the end not seen.
    const IdcodesRead cut = idcodes_in(reset_data_path(bench_chain()).substr(20));
    EXPECT_FALSE(cut.ended);
    EXPECT_EQ(cut.devices, (std::vector<Idcode>{expander, std::nullopt}));
}

TEST(ChainReading, ACaptureIsTheDevicesPatternWithXAsZero) {
    const JtagModel model = bench_chain();
    EXPECT_EQ(instruction_capture(model.chain[0]), "0001");
    EXPECT_EQ(instruction_capture(model.chain[1]), "00001");
    JtagDeviceModel device{.ir_length = 4, .ir_capture = "0101"};
    EXPECT_EQ(instruction_capture(device), "0101");
}

}  // namespace
}  // namespace benchrig
