// Helpers for driving the simulated JTAG chain directly from unit tests.
#ifndef BENCHRIG_TESTS_JTAG_SIM_TEST_SUPPORT_HPP
#define BENCHRIG_TESTS_JTAG_SIM_TEST_SUPPORT_HPP

#include <gtest/gtest.h>

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "backends/simulation/simulated_jtag_chain.hpp"
#include "bench_file/default_bench.hpp"

namespace benchrig::sim::test {

// The default chain's devices, TDI end first, and their path lengths.
inline constexpr std::size_t controller = 0;  // BR-MCU7, IR 4, 4 cells
inline constexpr std::size_t expander = 1;    // BR-PX24, IR 5, 24 cells, the board's device
inline constexpr std::size_t glue = 2;        // BR-GL3, IR 3, 2 cells, no IDCODE
inline constexpr std::size_t expander_cells = 24;

inline std::string scan(SimulatedJtagChain& chain, ScanPath path, std::string_view bits) {
    const JtagOutcome outcome = chain.scan(path, bits);
    EXPECT_EQ(outcome.result, static_cast<int>(bits.size()));
    EXPECT_EQ(outcome.scan_out.size(), bits.size());
    return outcome.scan_out;
}

inline std::string ir(SimulatedJtagChain& chain, std::string_view bits) {
    return scan(chain, ScanPath::instruction, bits);
}

inline std::string dr(SimulatedJtagChain& chain, std::string_view bits) {
    return scan(chain, ScanPath::data, bits);
}

// Scan text of `length` bits with the bits in `ones` set.
inline std::string image(std::size_t length, std::initializer_list<std::size_t> ones) {
    std::string text(length, '0');
    for (const std::size_t bit : ones) text.at(length - 1 - bit) = '1';
    return text;
}

inline std::string code_text(std::uint32_t code) { return std::bitset<32>(code).to_string(); }

// The data path's length, for a chain whose TDI-end device is in BYPASS:
// with ones shifted in, the ones come out above the path's captured bits,
// the highest of which is that bypass bit, captured 0.
inline std::size_t data_path_length(SimulatedJtagChain& chain) {
    constexpr std::size_t probe = 64;
    const std::string out = dr(chain, std::string(probe, '1'));
    const std::size_t first_zero = out.find('0');
    EXPECT_NE(first_zero, std::string::npos) << "no bypass bit at the TDI end";
    return probe - first_zero;
}

// A small device of the given IR length: EXTEST 0...0, SAMPLE/PRELOAD
// 0...01, IDCODE 0...010 when it has a code, BYPASS 1...1; an input pin "I"
// (pin 1, cell 0) and an output pin "O" (pin 2, cell 1).
inline JtagDeviceModel small_device(std::string name, int ir_length,
                                    std::optional<std::uint32_t> idcode) {
    const auto n = static_cast<std::size_t>(ir_length);
    JtagDeviceModel m;
    m.name = std::move(name);
    m.ir_length = ir_length;
    m.idcode = idcode;
    m.instructions = {
        {"EXTEST", std::string(n, '0'), InstructionAction::extest},
        {"SAMPLE/PRELOAD", image(n, {0}), InstructionAction::sample_preload},
        {"BYPASS", std::string(n, '1'), InstructionAction::bypass},
    };
    if (idcode) m.instructions.push_back({"IDCODE", image(n, {1}), InstructionAction::idcode});
    m.boundary = {
        {.function = CellFunction::input, .pin = "I", .pin_number = 1u},
        {.function = CellFunction::output, .pin = "O", .pin_number = 2u},
    };
    return m;
}

}  // namespace benchrig::sim::test

#endif
