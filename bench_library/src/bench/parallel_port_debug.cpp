#include "bench/parallel_port_debug.hpp"

#include "text/hex_text.hpp"

namespace benchrig {

namespace {

constexpr int address_digits = 3;
constexpr int value_digits = 2;

std::string wiring_text(ScanWiring wiring) {
    return "on port " + hex_text(scan_port, address_digits) + ", SI pin " +
           std::to_string(wiring.serial_in_pin) + ", SO pin " +
           std::to_string(wiring.serial_out_pin) + ", CLK pin " + std::to_string(wiring.clock_pin);
}

}  // namespace

std::string read_refused_line(unsigned int address, std::string_view why) {
    return "read " + hex_text(address, address_digits) + " refused (" + std::string(why) + ")";
}

std::string write_refused_line(unsigned int address, unsigned int value, std::string_view why) {
    const char* what = value > 0xff ? " refused (" : " ignored (";
    return "write " + hex_text(address, address_digits) + " = " + hex_text(value, value_digits) +
           what + std::string(why) + ")";
}

std::string scan_line(ScanWiring wiring, std::string_view datain, std::string_view dataout,
                      const ScanOutcome& outcome) {
    if (outcome.result < 0)
        return "scan " + wiring_text(wiring) + " refused (" + outcome.refusal + ")";
    const std::string bits =
        std::to_string(outcome.result) + (outcome.result == 1 ? " bit " : " bits ");
    if (outcome.result == 0) return "scan " + bits + wiring_text(wiring) + ": nothing shifted";
    return "scan " + bits + wiring_text(wiring) + ": in " + std::string(datain) + " out " +
           std::string(dataout);
}

}  // namespace benchrig
