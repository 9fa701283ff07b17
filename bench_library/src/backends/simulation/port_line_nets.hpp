// The wires between the JTAG board's pins and the parallel ports' DB-25
// lines. The simulated chain and the simulated ports share one of these
// under the bench's lock: each tells it what it drives onto the wires
// whenever that may change (the board after every TCK, a port after every
// register write) and asks it what the other end drives. So neither family
// needs the other, and a level always comes from the one driver of its wire.
#ifndef BENCHRIG_BACKENDS_SIMULATION_PORT_LINE_NETS_HPP
#define BENCHRIG_BACKENDS_SIMULATION_PORT_LINE_NETS_HPP

#include <cstddef>
#include <optional>
#include <vector>

#include "model/bench_model.hpp"
#include "model/port_line_wires.hpp"

namespace benchrig::sim {

class ScanBoard;
class SimulatedJtagDevice;

class PortLineNets {
  public:
    // No wires: each family on its own.
    PortLineNets() = default;

    // Throws std::invalid_argument with the first fault port_line_ends
    // (model/port_line_wires.hpp) finds.
    explicit PortLineNets(const BenchModel& bench);

    // The pins of the port at `base` that carry a wire.
    std::vector<int> wired_pins(unsigned int base) const;

    // What the board's devices drive onto their wired pins now.
    void board_drives(const std::vector<SimulatedJtagDevice>& devices);
    // What the port at `base` drives onto its line `pin`: nothing while the
    // line is one of its inputs.
    void port_drives(unsigned int base, int pin, std::optional<bool> level);

    // What a port line drives into the pin of chain device `device` whose
    // first cell is `cell` (PinCells::first): the port's level, or while the port does not drive
    // the line that of a board pin driving it; nothing when neither does.
    std::optional<bool> into_board(std::size_t device, std::size_t cell) const;
    // What a board pin drives onto line `pin` of the port at `base`;
    // nothing when no pin drives it or the pin's driver is off.
    std::optional<bool> into_port(unsigned int base, int pin) const;

    // The TAPs a JTAG cable on a port reaches: the simulated chain's board,
    // offered by the chain while it lives; none while there is no simulated
    // chain, and then the cable's TDO line is left to the pull-up.
    void attach_tap(ScanBoard* board) { tap_ = board; }
    const ScanBoard* tap() const { return tap_; }
    // One TCK given to the chain by a cable; false without a chain.
    void tap_clock(bool tms, bool tdi);
    // The chain's TDO as the cable shows it, nothing without a chain.
    std::optional<bool> tap_tdo() const;

  private:
    // A wire's ends, with what each end drives onto it now.
    struct Line : PortLineEnds {
        std::optional<bool> from_board{};
        std::optional<bool> from_port{};
    };

    std::vector<Line> lines_;
    ScanBoard* tap_ = nullptr;
};

}  // namespace benchrig::sim

#endif
