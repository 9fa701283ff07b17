// The bench's parallel ports simulated from their model: each port's
// registers drive and read its DB-25 pins, and the devices plugged into the
// connector see every change of the pins.
#ifndef BENCHRIG_BACKENDS_SIMULATION_SIMULATED_PARALLEL_PORT_HPP
#define BENCHRIG_BACKENDS_SIMULATION_SIMULATED_PARALLEL_PORT_HPP

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backends/simulation/port_line_nets.hpp"
#include "backends/simulation/simulated_shift_register.hpp"
#include "bench/parallel_port.hpp"
#include "model/db25_pins.hpp"
#include "model/parallel_port_model.hpp"

namespace benchrig::sim {

class SimulatedParallelPort final : public ParallelPort {
  public:
    // Throws std::invalid_argument with the first fault check_ports
    // (model/port_rules.hpp) finds. Lines wired to the JTAG board's pins go
    // through `nets`.
    explicit SimulatedParallelPort(
        const ParallelPortModel& model,
        std::shared_ptr<PortLineNets> nets = std::make_shared<PortLineNets>());

    PortAccess read(unsigned int address) override;
    PortAccess write(unsigned int address, std::uint8_t value) override;

    // What is on the connector of the port at `base_address`: for checking
    // the devices from outside the registers.
    PinLevels pin_levels(unsigned int base_address) const;
    std::string shift_register_contents(unsigned int base_address, std::size_t index) const;

  private:
    // One port as after power-on: data register 0x00 (pins 2 to 9 driven
    // low), control register 0x00 (nStrobe, nAutoFeed and nSelectIn high,
    // nInit low, data pins outputs, interrupts off).
    struct Port {
        PortModel model;
        std::vector<SimulatedShiftRegister> shift_registers;
        std::uint8_t data = 0x00;
        std::uint8_t control = 0x00;

        PortLineNets* nets;
        std::vector<int> wired_pins;

        bool drives(const Db25Pin& pin) const;
        PinLevels levels() const;
        std::uint8_t read(PortRegister reg) const;
        void write(PortRegister reg, std::uint8_t value);
        // Tells the nets what the registers now drive onto the wired lines.
        void drive_wires() const;
    };

    struct Location {
        Port* port;
        PortRegister reg;
    };

    std::optional<Location> locate(unsigned int address);
    const Port& port_at(unsigned int base_address) const;

    std::shared_ptr<PortLineNets> nets_;
    std::vector<Port> ports_;
};

}  // namespace benchrig::sim

#endif
