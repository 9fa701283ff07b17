#include "sim/scan_board.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <map>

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

// The cell of the pin `ref` names, or nothing (reported at `path`).
std::optional<std::pair<std::size_t, std::size_t>> board_pin(const JtagModel& model,
                                                            const PinRef& ref,
                                                            const std::string& path,
                                                            ModelFaults* faults) {
    for (std::size_t d = 0; d < model.chain.size(); ++d) {
        const JtagDeviceModel& device = model.chain[d];
        if (device.name != ref.device) continue;
        for (std::size_t c = 0; c < device.boundary.size(); ++c) {
            if (cell_function_info(device.boundary[c].function).has_pin &&
                device.boundary[c].pin == ref.pin)
                return std::pair{d, c};
        }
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
            if (!cell_function_info(model.chain[from->first].boundary[from->second].function).drives)
                faults.add(member(at, "from"), "pin " + wire.from.pin + " is no output, so it drives no wire");
        }
        const auto to = board_pin(model, wire.to, member(at, "to"), &faults);
        if (!to) continue;
        if (!cell_function_info(model.chain[to->first].boundary[to->second].function).senses) {
            faults.add(member(at, "to"), "pin " + wire.to.pin + " is no input, so it senses no wire");
        } else if (const auto [first, fresh] = driven.emplace(*to, member(at, "to")); !fresh) {
            faults.add(member(at, "to"), "duplicate wire into " + wire.to.device + "." + wire.to.pin,
                       first->second);
        }
    }
}

ScanBoard::ScanBoard(const JtagModel& model, std::shared_ptr<PortLineNets> nets)
    : nets_(std::move(nets)) {
    for (const JtagDeviceModel& device : checked(model, ScanBoard::check).chain) devices_.emplace_back(device);
    for (std::size_t i = 0; i < model.chain.size(); ++i) {
        if (model.chain[i].name == model.board.pin_device) pin_device_ = i;
    }
    for (const PinWire& wire : model.board.wires) {
        const auto from = *board_pin(model, wire.from, {}, nullptr);
        const auto to = *board_pin(model, wire.to, {}, nullptr);
        wires_.push_back({from.first, from.second, to.first, to.second});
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
    if (const auto own = devices_.at(device).driven(cell)) return *own;
    for (const Wire& wire : wires_) {
        if (wire.to_device != device || wire.to_cell != cell) continue;
        if (const auto driven = devices_[wire.from_device].driven(wire.from_cell)) return *driven;
        break;
    }
    if (const auto from_port = nets_->into_board(device, cell)) return *from_port;
    return undriven_level_;
}

}  // namespace benchrig::sim
