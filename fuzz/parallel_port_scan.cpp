// The bit-banged parallel-port scan with fuzzed pins, datain and dataout:
// through the library's entry point on the default bench, after a fuzzed
// write to the scan port's control register (bit 5 turns the data pins into
// inputs), and directly on a port of its own, whose shift register on pins
// 2, 3 and 10 gives back the bits it was sent. A scan is refused exactly
// when its pins or text are bad, and then leaves dataout as it was; a scan
// writes its bits into the first strlen(datain) characters of dataout and
// nothing past them.
#include "bench/parallel_port_scan.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "backends/simulation/simulated_parallel_port.hpp"
#include "bench/parallel_port_debug.hpp"
#include "bench_file/default_bench.hpp"
#include "fuzz_check.hpp"
#include "fuzz_input.hpp"

namespace {

using benchrig::ScanWiring;

constexpr unsigned int control_register = BENCHRIG_PPORT_SCAN_PORT + 2;
constexpr ScanWiring shift_register_wiring{2, 10, 3};
constexpr std::size_t shift_register_length = 8;

bool is_bits(std::string_view text) { return text.find_first_not_of("01") == std::string::npos; }

bool is_printable(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte < 0x7f;
    });
}

// The dataout a caller passes: `length` characters of a filler no scan writes.
std::string dataout_of(std::size_t length) { return std::string(length, 'x'); }

void check_scan(int result, std::string_view datain, std::string_view before,
                std::string_view after) {
    FUZZ_CHECK(after.size() == before.size(), "dataout keeps its length");
    if (result < 0) {
        FUZZ_CHECK(after == before, "a refused or failed scan leaves dataout alone");
        return;
    }
    FUZZ_CHECK(static_cast<std::size_t>(result) == datain.size(), "a scan shifts every bit");
    FUZZ_CHECK(is_bits(after.substr(0, datain.size())), "the scan-out is bits");
    FUZZ_CHECK(after.substr(datain.size()) == before.substr(datain.size()),
               "nothing is written past the scan");
}

void through_entry_point(ScanWiring wiring, unsigned int control, const std::string& datain,
                         std::size_t out_length) {
    FUZZ_CHECK(write_parallel_port(control_register, control) == BENCHRIG_OK,
               "the control register takes a byte");
    const std::string before = dataout_of(out_length);
    std::string dataout = before;
    const int result = parallel_port_scan(wiring.serial_in_pin, wiring.serial_out_pin,
                                          wiring.clock_pin, datain.c_str(), dataout.data());
    check_scan(result, datain.c_str(), before, dataout);
    FUZZ_CHECK(write_parallel_port(control_register, 0) == BENCHRIG_OK,
               "the control register goes back to power-on");
}

// On a port of its own the shift register starts all 0, so the scan-out is
// known: the register's bits first, then datain's own, 8 bits late.
void on_own_port(ScanWiring wiring, std::string_view datain, std::size_t out_length) {
    benchrig::sim::SimulatedParallelPort port(benchrig::default_bench().parallel_port);
    const std::string before = dataout_of(out_length);
    std::string dataout = before;
    const auto outcome =
        benchrig::scan_through_pins(port, wiring, datain, std::span<char>(dataout));
    check_scan(outcome.result, datain, before, dataout);
    // The debug line of the scan shows a refused datain's bytes escaped.
    const std::size_t written = outcome.result > 0 ? static_cast<std::size_t>(outcome.result) : 0;
    FUZZ_CHECK(
        is_printable(benchrig::scan_line(wiring, outcome.result > 0 ? datain : "",
                                         std::string_view(dataout).substr(0, written), outcome)),
        "a scan's debug line is one printable line");
    const bool shift_register = wiring.serial_in_pin == shift_register_wiring.serial_in_pin &&
                                wiring.serial_out_pin == shift_register_wiring.serial_out_pin &&
                                wiring.clock_pin == shift_register_wiring.clock_pin;
    if (!shift_register || outcome.result < 0) return;
    const std::string expected = (std::string(datain) + std::string(shift_register_length, '0'))
                                     .substr(shift_register_length);
    FUZZ_CHECK(dataout.substr(0, datain.size()) == expected,
               "the shift register gives back what it held, then datain");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    benchrig::fuzz::FuzzInput input(data, size);
    // Signed bytes, so that negative pins and pins past 25 are in reach;
    // a flag byte picks the shift register's own wiring.
    const std::uint8_t flags = input.byte();
    ScanWiring wiring{static_cast<signed char>(input.byte()),
                      static_cast<signed char>(input.byte()),
                      static_cast<signed char>(input.byte())};
    if ((flags & 1u) != 0) wiring = shift_register_wiring;
    const unsigned int control = (flags & 2u) != 0 ? input.byte() : 0u;
    const std::string datain(input.rest());
    // dataout as long as datain, or shorter or longer by up to 3.
    const std::size_t text_length = std::string_view(datain.c_str()).size();
    const int slack = static_cast<int>((flags >> 2) % 7) - 3;
    const std::size_t out_length =
        static_cast<std::size_t>(std::max(0, static_cast<int>(text_length) + slack));
    through_entry_point(wiring, control, datain, out_length);
    on_own_port(wiring, datain, out_length);
    return 0;
}
