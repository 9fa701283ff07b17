// Scan text checked and converted inside the library, without the entry
// points: check_scan_in with a fuzzed chain length and raw bytes (NULs
// included, as a C caller's string ends at its first), and the conversions
// between scan text, bit vectors and register values.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "backends/simulation/bit_text.hpp"
#include "entry/scan_in_check.hpp"
#include "fuzz_check.hpp"
#include "fuzz_input.hpp"

namespace {

using namespace benchrig;
using namespace benchrig::sim;

void check_request(int chain_length, const std::string& datain) {
    const std::string_view in(datain.c_str());
    const bool valid = chain_length >= 1 && chain_length <= BENCHRIG_JTAG_MAX_CHAIN_LENGTH &&
                       in.size() == static_cast<std::size_t>(chain_length) && is_bit_text(in);
    const auto refusal = benchrig::check_scan_in(chain_length, datain.c_str());
    FUZZ_CHECK(refusal.has_value() != valid, "a scan request is refused exactly when it is bad");
    if (refusal) {
        FUZZ_CHECK(
            refusal->code == BENCHRIG_E_BAD_LENGTH || refusal->code == BENCHRIG_E_BAD_ARGUMENT,
            "a refusal is a bad length or a bad argument");
        FUZZ_CHECK(!refusal->why.empty(), "a refusal says why");
        // The reason goes into the scan-out and a debug line: bytes of the
        // text in it are escaped.
        FUZZ_CHECK(std::all_of(refusal->why.begin(), refusal->why.end(),
                               [](char c) {
                                   const auto byte = static_cast<unsigned char>(c);
                                   return byte >= 0x20 && byte < 0x7f;
                               }),
                   "a refusal's reason is printable");
    }
}

void check_conversions(std::string_view text) {
    if (!is_bit_text(text)) return;
    const Bits bits = bits_from_text(text);
    FUZZ_CHECK(bits.size() == text.size(), "a bit per character");
    FUZZ_CHECK(text_from_bits(bits) == text, "scan text survives a trip through bits");
    if (!text.empty()) FUZZ_CHECK(bits[0] == (text.back() == '1'), "the last character is bit 0");
}

void check_value(std::uint32_t value, std::size_t width) {
    const std::string text = text_from_bits(bits_from_value(value, width));
    FUZZ_CHECK(text.size() == width, "a value fills its width");
    for (std::size_t i = 0; i < width; ++i) {
        const bool bit = i < 32 && ((value >> i) & 1u) != 0;
        FUZZ_CHECK((text[width - 1 - i] == '1') == bit,
                   "bit i of a value is character i from the right");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    benchrig::fuzz::FuzzInput input(data, size);
    const int chain_length = input.int16();
    const std::uint32_t value = static_cast<std::uint32_t>(input.int16()) << 16 |
                                (static_cast<std::uint32_t>(input.int16()) & 0xffffu);
    const std::size_t width = input.byte() % 65;
    const std::string datain(input.rest());
    check_request(chain_length, datain);
    check_conversions(datain);
    check_value(value, width);
    return 0;
}
