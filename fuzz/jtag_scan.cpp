// Scan text through the library's JTAG entry points: a sequence of IR and DR
// scans with fuzzed chain lengths and datain, resets, pin accesses and clock
// settings, one per record (an operation byte, a 16-bit value, a line of
// text). A scan must be refused exactly when its datain is not chain-length
// characters 0 and 1, must never write past the scan-out buffer, and must
// give back what the chain holds: the captured ...01 of every instruction
// register, and while IDCODE is selected the devices' IDCODEs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "fuzz_check.hpp"
#include "fuzz_input.hpp"

namespace {

enum class Operation { scan_ir, scan_dr, reset, set_pin, get_pin, set_clock, count };

// What Capture-IR and a reset put in the chain, as scan text.
constexpr std::string_view captured_instructions = "000100001001";
constexpr std::string_view idcodes =
    "00010100110100110111000101101011"
    "00100001000000100100010110000111"
    "0";

// The scan-out buffer and a guard after it that no scan may touch.
constexpr std::size_t guard = 16;
constexpr char untouched = 'Z';

bool is_bits(std::string_view text) { return text.find_first_not_of("01") == std::string::npos; }

// After a capture of `captured`, an N-bit scan gives the captured bits on the
// right and the bits shifted in first on the left.
void check_shifted_through(std::string_view out, std::string_view in, std::string_view captured) {
    const std::size_t n = out.size();
    const std::size_t held = std::min(n, captured.size());
    FUZZ_CHECK(out.substr(n - held) == captured.substr(captured.size() - held),
               "the captured bits come out first");
    if (n > captured.size()) {
        FUZZ_CHECK(out.substr(0, n - captured.size()) == in.substr(captured.size()),
                   "datain comes out after the captured bits");
    }
}

void scan(Operation operation, int chain_length, const std::string& datain, bool idcodes_selected) {
    char buffer[BENCHRIG_JTAG_SCAN_CAPACITY + guard];
    std::memset(buffer, untouched, sizeof buffer);
    const int result = operation == Operation::scan_ir
                           ? jtag_scan_ir(chain_length, datain.c_str(), buffer)
                           : jtag_scan_dr(chain_length, datain.c_str(), buffer);
    FUZZ_CHECK(std::all_of(buffer + BENCHRIG_JTAG_SCAN_CAPACITY, buffer + sizeof buffer,
                           [](char c) { return c == untouched; }),
               "nothing is written past the scan-out capacity");
    const std::size_t length = strnlen(buffer, BENCHRIG_JTAG_SCAN_CAPACITY);
    FUZZ_CHECK(length < BENCHRIG_JTAG_SCAN_CAPACITY, "the scan-out is NUL-terminated");
    const std::string_view out(buffer, length);

    // The text as a C caller passes it: up to its first NUL.
    const std::string_view in(datain.c_str());
    const bool valid = chain_length >= 1 && chain_length <= BENCHRIG_JTAG_MAX_CHAIN_LENGTH &&
                       in.size() == static_cast<std::size_t>(chain_length) && is_bits(in);
    if (!valid) {
        FUZZ_CHECK(result == BENCHRIG_E_BAD_LENGTH || result == BENCHRIG_E_BAD_ARGUMENT,
                   "a bad scan is refused as a bad length or argument");
        FUZZ_CHECK(out.starts_with("ERROR: "), "a refused scan says why");
        return;
    }
    FUZZ_CHECK(result == chain_length, "a scan shifts the chain length");
    FUZZ_CHECK(out.size() == in.size() && is_bits(out), "the scan-out is chain-length bits");
    if (operation == Operation::scan_ir) check_shifted_through(out, in, captured_instructions);
    if (operation == Operation::scan_dr && idcodes_selected)
        check_shifted_through(out, in, idcodes);
}

// The board wires OUT0 (pin 11) to IN0 (pin 1). What the pin functions set
// on OUT0 is what IN0 reads, whatever scans came between: the pin functions
// load EXTEST again after any other scan. A reset drives the safe 0.
constexpr unsigned int out0 = 11;
constexpr unsigned int in0 = 1;

void set_pin(int value, int& out0_level) {
    const unsigned int pin = static_cast<unsigned int>(value) & 0xff;
    const int level = static_cast<signed char>((value >> 8) & 0xff);
    const int result = VTXScanSetPin(pin, level);
    if (level != 0 && level != 1) {
        FUZZ_CHECK(result == BENCHRIG_E_BAD_ARGUMENT, "a level other than 0 and 1 is refused");
    } else {
        FUZZ_CHECK(result == BENCHRIG_OK || result == BENCHRIG_E_BAD_PIN,
                   "a pin is set or refused");
    }
    if (pin == out0) {
        const bool valid_level = level == 0 || level == 1;
        FUZZ_CHECK((result == BENCHRIG_OK) == valid_level, "OUT0 is an output");
        if (result == BENCHRIG_OK) out0_level = level;
    }
}

void get_pin(int value, int out0_level) {
    signed char level = 7;
    const unsigned int pin = static_cast<unsigned int>(value) & 0xffff;
    const int result = VTXScanGetPin(pin, &level);
    FUZZ_CHECK(result == 0 || result == 1, "a pin read succeeds or fails");
    if (result == 1) FUZZ_CHECK(level == 0 || level == 1, "a pin reads 0 or 1");
    if (result == 0) FUZZ_CHECK(level == 7, "a failed pin read leaves the level alone");
    if (pin == in0) FUZZ_CHECK(result == 1 && level == out0_level, "IN0 reads what OUT0 drives");
}

void set_clock(int value) {
    const int asked = value * 977;  // reaches past 30 MHz both ways
    const int result = jtag_set_clock(asked);
    if (result >= 0) {
        FUZZ_CHECK(result >= 458 && result <= 30000000 && result <= asked,
                   "the clock set is the controller's, not above the one asked");
    } else {
        FUZZ_CHECK(result == BENCHRIG_E_BAD_ARGUMENT, "a clock out of reach is refused");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    benchrig::fuzz::FuzzInput input(data, size);
    // The chain's state before the first record is whatever earlier inputs
    // left; a reset first makes every input start from the same place.
    FUZZ_CHECK(jtag_reset() == BENCHRIG_OK, "a reset succeeds");
    // Each device holds IDCODE (BYPASS without one) from a reset until an
    // instruction scan or a pin access loads another instruction.
    bool idcodes_selected = true;
    int out0_level = 0;
    for (int record = 0; record < 64 && !input.empty(); ++record) {
        const auto operation =
            static_cast<Operation>(input.byte() % static_cast<int>(Operation::count));
        const int value = input.int16();
        const std::string text(input.text_until('\n'));
        switch (operation) {
            case Operation::scan_ir:
            case Operation::scan_dr:
                scan(operation, value, text, idcodes_selected);
                break;
            case Operation::reset:
                FUZZ_CHECK(jtag_reset() == BENCHRIG_OK, "a reset succeeds");
                out0_level = 0;
                break;
            case Operation::set_pin:
                set_pin(value, out0_level);
                break;
            case Operation::get_pin:
                get_pin(value, out0_level);
                break;
            case Operation::set_clock:
            case Operation::count:
                set_clock(value);
                break;
        }
        if (operation == Operation::reset) idcodes_selected = true;
        if (operation == Operation::scan_ir || operation == Operation::set_pin ||
            operation == Operation::get_pin) {
            idcodes_selected = false;
        }
    }
    return 0;
}
