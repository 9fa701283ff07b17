// The simulated JTAG back end: a USB JTAG controller driving the TMS, TCK
// and TDI of a simulated board and reading its TDO. Scans and pin
// operations are carried out TCK by TCK on the board's devices, and the pin
// functions reach the board device's pins through real EXTEST scans.
#ifndef BENCHRIG_SIM_SIMULATED_JTAG_CHAIN_HPP
#define BENCHRIG_SIM_SIMULATED_JTAG_CHAIN_HPP

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/jtag_chain.hpp"
#include "sim/bit_text.hpp"
#include "model/jtag_model.hpp"
#include "sim/port_line_nets.hpp"
#include "sim/scan_board.hpp"
#include "sim/tck_divisor.hpp"

namespace benchrig::sim {

class SimulatedJtagChain final : public JtagChain {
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

    const ScanBoard& board() const { return board_; }
    TckSetting tck() const { return tck_; }

  private:
    using Log = std::vector<std::string>;

    void clock_tms(std::string_view tms, Log& log);
    std::string shift(ScanPath path, std::string_view bits, Log& log);
    // Scan text for the whole chain: `own` for the board device, BYPASS
    // (its opcode, or its one bypass bit) for every other.
    std::string instruction_text(InstructionAction own) const;
    std::string data_text(const Bits& own) const;
    void load_extest(Log& log);
    void load_extest_if_needed(Log& log);
    // EXTEST is still in place: loaded by the pin functions, and the board
    // clocked by nothing else since (a cable on a port may have).
    bool extest_held() const { return extest_loaded_ && board_.tcks() == extest_tcks_; }
    void note_extest_held() { extest_tcks_ = board_.tcks(); }
    // The board device's cell for `pin`, or a refusal in `outcome`.
    std::optional<std::size_t> pin_cell(unsigned int pin, std::string_view request,
                                        JtagOutcome& outcome) const;
    std::string pin_label(unsigned int pin, std::size_t cell) const;

    std::shared_ptr<PortLineNets> nets_;
    ScanBoard board_;
    TckSetting tck_;
    // What the pin functions have EXTEST drive on the board device: one bit
    // per boundary cell, from the safe values on.
    Bits outputs_image_;
    // The board device holds EXTEST and the others BYPASS, loaded by the pin
    // functions; any other scan or a reset clears it.
    bool extest_loaded_ = false;
    std::uint64_t extest_tcks_ = 0;
};

}  // namespace benchrig::sim

#endif
