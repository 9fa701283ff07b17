// The board a JTAG chain is on: its boundary-scan devices in chain order,
// TDO of each wired to TDI of the next, and the wires between their pins.
// It moves every device one TCK at a time and answers what each pin reads.
#ifndef BENCHRIG_BACKENDS_SIMULATION_SCAN_BOARD_HPP
#define BENCHRIG_BACKENDS_SIMULATION_SCAN_BOARD_HPP

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "backends/simulation/port_line_nets.hpp"
#include "backends/simulation/simulated_jtag_device.hpp"
#include "backends/simulation/tap_controller.hpp"
#include "model/jtag_model.hpp"

namespace benchrig::sim {

class ScanBoard {
  public:
    // Throws std::invalid_argument with the first fault check_board
    // (model/board_rules.hpp) finds.
    // The board's pins wired to parallel-port lines go through `nets`.
    explicit ScanBoard(const JtagModel& model,
                       std::shared_ptr<PortLineNets> nets = std::make_shared<PortLineNets>());

    // One TCK through the whole chain: TDI enters the first device, each
    // device's TDO feeds the next, and the last one's is the chain's TDO.
    bool clock(bool tms, bool tdi);
    // The chain's TDO between clocks: what the next clock gives.
    bool tdo() const { return devices_.back().tdo(); }
    // The TCKs the board has had, from whichever side: a controller that
    // leaves the TAPs in a state it relies on sees whether anyone else
    // (a cable on a parallel port) clocked them since.
    std::uint64_t tcks() const { return tcks_; }
    // TRST: every TAP in Test-Logic-Reset at once. It moves the TAPs as
    // clocks do, so it counts among the TCKs.
    void test_reset();

    // Every device sees the same TMS and TCK, so their TAPs move together;
    // this is the first one's.
    TapState state() const { return devices_.front().state(); }

    const std::vector<SimulatedJtagDevice>& devices() const { return devices_; }
    std::size_t pin_device() const { return pin_device_; }

    // The level on the pin of cell `cell` of device `device`: what the device
    // drives there, else what the pin or the port line wired into it
    // drives, else what holds it while its driver is off (a pull or a bus
    // keeper, the device's own or the wired pin's), else the undriven level.
    bool pin_level(std::size_t device, std::size_t cell) const;

  private:
    // Where a wire into a pin comes from; a pin has one wire into it at
    // most.
    struct Wire {
        std::size_t from_device = 0;
        std::size_t from_cell = 0;
    };

    std::shared_ptr<PortLineNets> nets_;
    std::vector<SimulatedJtagDevice> devices_;
    // By the device and the first cell of the pin each goes into.
    std::map<std::pair<std::size_t, std::size_t>, Wire> wires_;
    std::size_t pin_device_ = 0;
    bool undriven_level_ = true;
    std::uint64_t tcks_ = 0;
};

}  // namespace benchrig::sim

#endif
