#include "sim/scan_board.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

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
    if (model.chain.empty()) throw std::invalid_argument("a JTAG chain without devices");
    for (const JtagDeviceModel& device : model.chain) {
        const bool taken = std::any_of(devices_.begin(), devices_.end(), [&](const auto& other) {
            return other.model().name == device.name;
        });
        if (taken) throw std::invalid_argument("two devices named '" + device.name + "'");
        devices_.emplace_back(device);
    }
    const auto device_named = [&](const std::string& name) {
        for (std::size_t i = 0; i < devices_.size(); ++i) {
            if (devices_[i].model().name == name) return i;
        }
        throw std::invalid_argument("the chain has no device '" + name + "'");
    };
    const auto cell_of = [&](std::size_t device, const PinRef& ref) {
        const auto cell = devices_[device].cell_of_pin(ref.pin);
        if (!cell) throw std::invalid_argument("device '" + ref.device + "' has no pin " + ref.pin);
        return *cell;
    };
    pin_device_ = device_named(model.board.pin_device);
    for (const PinWire& wire : model.board.wires) {
        Wire w;
        w.from_device = device_named(wire.from.device);
        w.from_cell = cell_of(w.from_device, wire.from);
        w.to_device = device_named(wire.to.device);
        w.to_cell = cell_of(w.to_device, wire.to);
        const CellFunction from = devices_[w.from_device].model().boundary[w.from_cell].function;
        const CellFunction to = devices_[w.to_device].model().boundary[w.to_cell].function;
        if (from != CellFunction::output && from != CellFunction::bidirectional)
            throw std::invalid_argument("pin " + wire.from.pin + " cannot drive a wire");
        if (to != CellFunction::input && to != CellFunction::bidirectional)
            throw std::invalid_argument("pin " + wire.to.pin + " cannot sense a wire");
        const bool taken = std::any_of(wires_.begin(), wires_.end(), [&](const Wire& other) {
            return other.to_device == w.to_device && other.to_cell == w.to_cell;
        });
        if (taken) throw std::invalid_argument("two wires into pin " + wire.to.pin);
        wires_.push_back(w);
    }
    if (model.board.undriven_level != 0 && model.board.undriven_level != 1)
        throw std::invalid_argument("the undriven level is 0 or 1");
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
