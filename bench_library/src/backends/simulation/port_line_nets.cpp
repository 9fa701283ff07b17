#include "backends/simulation/port_line_nets.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "backends/simulation/scan_board.hpp"
#include "backends/simulation/simulated_jtag_device.hpp"

namespace benchrig::sim {

PortLineNets::PortLineNets(const BenchModel& bench) {
    ModelFaults faults;
    const std::vector<PortLineEnds> ends = port_line_ends(bench, &faults);
    throw_first(faults);
    for (const PortLineEnds& line : ends) lines_.push_back(Line{line, {}, {}});
}

std::vector<int> PortLineNets::wired_pins(unsigned int base) const {
    std::vector<int> pins;
    for (const Line& line : lines_) {
        if (line.base == base && std::find(pins.begin(), pins.end(), line.pin) == pins.end())
            pins.push_back(line.pin);
    }
    return pins;
}

void PortLineNets::board_drives(const std::vector<SimulatedJtagDevice>& devices) {
    for (Line& line : lines_) line.from_board = devices.at(line.device).driven(line.cell);
}

void PortLineNets::port_drives(unsigned int base, int pin, std::optional<bool> level) {
    for (Line& line : lines_) {
        if (line.base == base && line.pin == pin) line.from_port = level;
    }
}

std::optional<bool> PortLineNets::into_board(std::size_t device, std::size_t cell) const {
    for (const Line& line : lines_) {
        if (!line.port_to_board || line.device != device || line.cell != cell) continue;
        if (line.from_port) return line.from_port;
        // While the port leaves the line to its inputs, a board pin wired to
        // the same line may drive it.
        return into_port(line.base, line.pin);
    }
    return std::nullopt;
}

std::optional<bool> PortLineNets::into_port(unsigned int base, int pin) const {
    for (const Line& line : lines_) {
        if (line.board_to_port && line.base == base && line.pin == pin) return line.from_board;
    }
    return std::nullopt;
}

void PortLineNets::tap_clock(bool tms, bool tdi) {
    if (tap_ != nullptr) tap_->clock(tms, tdi);
}

std::optional<bool> PortLineNets::tap_tdo() const {
    if (tap_ == nullptr) return std::nullopt;
    return tap_->tdo();
}

}  // namespace benchrig::sim
