// The simulated JTAG back end: a USB JTAG controller driving the TMS, TCK
// and TDI of a simulated board and reading its TDO. Scans and pin
// operations are carried out TCK by TCK on the board's devices, and the pin
// functions reach the board device's pins through real EXTEST scans.
#ifndef BENCHRIG_BACKENDS_SIMULATION_SIMULATED_JTAG_CHAIN_HPP
#define BENCHRIG_BACKENDS_SIMULATION_SIMULATED_JTAG_CHAIN_HPP

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backends/simulation/port_line_nets.hpp"
#include "backends/simulation/scan_board.hpp"
#include "backends/simulation/tck_divisor.hpp"
#include "bench/jtag_chain.hpp"
#include "bench/scan_pins.hpp"
#include "model/jtag_model.hpp"

namespace benchrig::sim {

class SimulatedJtagChain final : public JtagChain, public DrivenWires, private ChainShifter {
  public:
    // Throws std::invalid_argument for a model ScanBoard refuses. Pins
    // wired to parallel-port lines go through `nets`.
    explicit SimulatedJtagChain(const JtagModel& model, std::shared_ptr<PortLineNets> nets =
                                                            std::make_shared<PortLineNets>());
    // Takes its board back from a cable it was offered to.
    ~SimulatedJtagChain() override;
    SimulatedJtagChain(const SimulatedJtagChain&) = default;
    SimulatedJtagChain& operator=(const SimulatedJtagChain&) = default;

    // Offers the board's TAPs to a JTAG cable on a simulated port through
    // the nets, for as long as this chain lives where it is now (a copy is
    // not offered).
    void offer_tap() { nets_->attach_tap(&board_); }

    JtagOutcome reset() override;
    JtagOutcome set_clock(int clock_hz) override;
    JtagOutcome scan(ScanPath path, std::string_view bits) override;
    JtagOutcome set_pin(unsigned int pin, int level) override;
    JtagOutcome prepare_pin_read(unsigned int pin) override;
    JtagOutcome read_pin(unsigned int pin) override;

    std::optional<std::vector<std::string>> probe(std::span<const ProbeScan> scans,
                                                  JtagOutcome& outcome) override;

    // The chain's wires driven from outside, as benchrig-serve's
    // remote_bitbang drives them (bench/jtag_chain.hpp).
    DrivenWires* driven_wires() override { return this; }
    bool clock(bool tms, bool tdi) override;
    bool tdo() const override { return board_.tdo(); }
    void test_reset() override;

    const ScanBoard& board() const { return board_; }
    TckSetting tck() const { return tck_; }

  private:
    using Log = std::vector<std::string>;

    void clock_tms(std::string_view tms, Log& log);
    std::string shift(ScanPath path, std::string_view bits, Log& log);
    bool load_instructions(std::string_view bits, JtagOutcome& outcome) override;
    std::optional<std::string> shift_data(std::string_view bits, JtagOutcome& outcome) override;

    // Runs a pin operation of `pins_`, which must load EXTEST again when
    // anything but the pin functions clocked the board since their last
    // scan (the caller's scans, a client of benchrig-serve, a cable on a
    // port).
    template <typename Operation>
    JtagOutcome with_pins(Operation&& operation);

    std::shared_ptr<PortLineNets> nets_;
    ScanBoard board_;
    TckSetting tck_;
    ScanPins pins_;
    std::uint64_t pins_tcks_ = 0;  // the board's TCK count after the last pin operation
};

}  // namespace benchrig::sim

#endif
