#include "entry/scan_in_check.hpp"

#include <cstring>
#include <string_view>

#include "text/escaped_text.hpp"

namespace benchrig {

std::optional<ScanRefusal> check_scan_in(int chain_length, const char* datain) {
    if (datain == nullptr) return ScanRefusal{BENCHRIG_E_NULL_POINTER, "null scan-in text"};
    if (chain_length < 1 || chain_length > BENCHRIG_JTAG_MAX_CHAIN_LENGTH) {
        return ScanRefusal{BENCHRIG_E_BAD_LENGTH,
                           "chain length " + std::to_string(chain_length) + " outside 1 to " +
                               std::to_string(BENCHRIG_JTAG_MAX_CHAIN_LENGTH)};
    }
    const auto expected = static_cast<std::size_t>(chain_length);
    // One character past the chain length tells a longer text from a right
    // one without reading a long text to its end.
    const std::size_t length = strnlen(datain, expected + 1);
    if (length > expected) {
        return ScanRefusal{BENCHRIG_E_BAD_LENGTH, "scan-in text longer than the chain length " +
                                                      std::to_string(chain_length)};
    }
    if (length < expected) {
        return ScanRefusal{BENCHRIG_E_BAD_LENGTH, "scan-in text of " + std::to_string(length) +
                                                      " characters for a chain length of " +
                                                      std::to_string(chain_length)};
    }
    const std::string_view text(datain, length);
    const std::size_t bad = text.find_first_not_of("01");
    if (bad != std::string_view::npos) {
        return ScanRefusal{BENCHRIG_E_BAD_ARGUMENT, "scan-in character " + std::to_string(bad + 1) +
                                                        " is '" + escaped(text.substr(bad, 1)) +
                                                        "', not 0 or 1"};
    }
    return std::nullopt;
}

}  // namespace benchrig
