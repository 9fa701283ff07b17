#include "backends/simulation/scan_board.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "model/board_rules.hpp"

namespace benchrig::sim {

namespace {

// One device's view of its pins, answered by the board.
class DevicePins final : public PinLevels {
  public:
    DevicePins(const ScanBoard& board, std::size_t device) : board_(board), device_(device) {}
    bool level(std::size_t cell) const override { return board_.pin_level(device_, cell); }

  private:
    const ScanBoard& board_;
    std::size_t device_;
};

}  // namespace

ScanBoard::ScanBoard(const JtagModel& model, std::shared_ptr<PortLineNets> nets)
    : nets_(std::move(nets)) {
    for (const JtagDeviceModel& device : checked(model, check_board).chain)
        devices_.emplace_back(device);
    for (std::size_t i = 0; i < model.chain.size(); ++i) {
        if (model.chain[i].name == model.board.pin_device) pin_device_ = i;
    }
    for (const PinWire& wire : model.board.wires) {
        const auto from = *board_pin(model, wire.from, {}, nullptr);
        const auto to = *board_pin(model, wire.to, {}, nullptr);
        wires_.emplace(std::pair{to.first, to.second.first}, Wire{from.first, from.second.first});
    }
    undriven_level_ = model.board.undriven_level != 0;
    nets_->board_drives(devices_);
}

bool ScanBoard::clock(bool tms, bool tdi) {
    // The devices' outputs change only on Update and in Test-Logic-Reset,
    // never on a clock where any device captures, so clocking them one after
    // the other gives what clocking them at once would.
    ++tcks_;
    bool bit = tdi;
    for (std::size_t i = 0; i < devices_.size(); ++i)
        bit = devices_[i].clock(tms, bit, DevicePins(*this, i));
    nets_->board_drives(devices_);
    return bit;
}

void ScanBoard::test_reset() {
    for (SimulatedJtagDevice& device : devices_) device.test_reset();
    ++tcks_;
    nets_->board_drives(devices_);
}

bool ScanBoard::pin_level(std::size_t device, std::size_t cell) const {
    // Strong drivers first: the device's own, a wire's, a port line's; then
    // what holds a pin whose driver is off (a pull, a keeper), the device's
    // own before one at the wire's far end; then the board's pull-up.
    const SimulatedJtagDevice& own = devices_.at(device);
    if (const auto level = own.driven(cell)) return *level;
    const std::size_t pin = own.pin_of(cell) ? own.pin_of(cell)->first : cell;
    const auto wired = wires_.find(std::pair{device, pin});
    const Wire* into = wired == wires_.end() ? nullptr : &wired->second;
    if (into) {
        if (const auto level = devices_[into->from_device].driven(into->from_cell)) return *level;
    }
    if (const auto from_port = nets_->into_board(device, pin)) return *from_port;
    if (const auto level = own.held(cell)) return *level;
    if (into) {
        if (const auto level = devices_[into->from_device].held(into->from_cell)) return *level;
    }
    return undriven_level_;
}

}  // namespace benchrig::sim
