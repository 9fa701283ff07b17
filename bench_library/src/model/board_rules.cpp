#include "model/board_rules.hpp"

#include <map>

#include "model/jtag_rules.hpp"

namespace benchrig {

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

void check_board(const JtagModel& model, ModelFaults& faults) {
    check_chain(model, faults);
    // The wires of a chain left to detection are refused by check_chain.
    if (model.detect) return;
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

}  // namespace benchrig
