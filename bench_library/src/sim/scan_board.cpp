#include "sim/scan_board.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "model/jtag_lookup.hpp"
#include "model/jtag_rules.hpp"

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

namespace {

// The device and the cells of the pin `ref` names, or nothing (reported at
// `path`).
std::optional<std::pair<std::size_t, PinCells>> board_pin(const JtagModel& model, const PinRef& ref,
                                                          const std::string& path,
                                                          ModelFaults* faults) {
    for (std::size_t d = 0; d < model.chain.size(); ++d) {
        if (model.chain[d].name != ref.device) continue;
        if (const auto pin = pin_named(model.chain[d], ref.pin)) return std::pair{d, *pin};
        if (faults) faults->add(path, "device " + ref.device + " has no pin " + ref.pin);
        return std::nullopt;
    }
    if (faults) faults->add(path, "no device named " + ref.device + " in the chain");
    return std::nullopt;
}

}  // namespace

void ScanBoard::check(const JtagModel& model, ModelFaults& faults) {
    check_chain(model, faults);
    if (model.board.undriven_level != 0 && model.board.undriven_level != 1)
        faults.add("jtag.board.undriven_level", "a level is 0 or 1");
    std::map<std::pair<std::size_t, std::size_t>, std::string> driven;  // pin -> its wire
    for (std::size_t i = 0; i < model.board.wires.size(); ++i) {
        const PinWire& wire = model.board.wires[i];
        const std::string at = indexed("jtag.board.wires", i);
        if (const auto from = board_pin(model, wire.from, member(at, "from"), &faults)) {
            if (!from->second.drive)
                faults.add(member(at, "from"),
                           "pin " + wire.from.pin + " is no output, so it drives no wire");
        }
        const auto to = board_pin(model, wire.to, member(at, "to"), &faults);
        if (!to) continue;
        if (!to->second.sense) {
            faults.add(member(at, "to"),
                       "pin " + wire.to.pin + " is no input, so it senses no wire");
        } else if (const auto [first, fresh] =
                       driven.emplace(std::pair{to->first, to->second.first}, member(at, "to"));
                   !fresh) {
            faults.add(member(at, "to"),
                       "duplicate wire into " + wire.to.device + "." + wire.to.pin, first->second);
        }
    }
}

ScanBoard::ScanBoard(const JtagModel& model, std::shared_ptr<PortLineNets> nets)
    : nets_(std::move(nets)) {
    for (const JtagDeviceModel& device : checked(model, ScanBoard::check).chain)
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
