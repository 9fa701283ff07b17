// The parport_cable back end of the JTAG family: a real chain behind a JTAG
// cable on a PC parallel port (model/parport_cables.hpp), clocked TCK by TCK with
// the port's data register through Linux ppdev (backends/ppdev), each TDO
// bit read from the status register. The chain's devices come from the
// bench file, as for the simulation, and the scan pins go through the same
// ScanPins rule.
//
// Each TCK is two data-register writes, TCK inactive with TMS and TDI, then
// TCK active, and in a shift the status read between them (TDO is valid
// from the falling edge on); every call ends with TCK inactive. Other data
// pins keep what was last written to them, so a parallel-port family on the
// same port (which shares the device and its lock) and the cable do not
// undo each other's lines.
//
// At its first call, and at every jtag_reset, the back end resets the chain
// (TMS), reads the data path, which must show the IDCODEs the bench file
// gives, and resets it again: until it does, nothing is driven on it.
#ifndef BENCHRIG_BACKENDS_PARPORT_CABLE_CABLE_CHAIN_HPP
#define BENCHRIG_BACKENDS_PARPORT_CABLE_CABLE_CHAIN_HPP

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "backends/ppdev/ppdev_device.hpp"
#include "bench/jtag_chain.hpp"
#include "bench/scan_pins.hpp"
#include "model/db25_pins.hpp"
#include "model/jtag_model.hpp"
#include "model/parport_cables.hpp"

namespace benchrig::parport_cable {

using benchrig::CableWiring;

struct CableSettings {
    const CableWiring* wiring = nullptr;
    // The port: its device, or its base address to find it by (0 when the
    // bench file names only the device).
    ppdev::PortLocation location{};
    ppdev::PortDirectories directories{};
};

class CableChain final : public JtagChain, private ChainShifter {
  public:
    // `model` and `settings` must have passed the back end's check.
    CableChain(const JtagModel& model, CableSettings settings,
               std::shared_ptr<ppdev::PpdevDevices> devices);

    JtagOutcome reset() override;
    // TCK's edges at least half a period of `clock_hz` apart (the port's
    // own access time may make it slower): gives that clock, the fastest
    // whole-nanosecond half period allows.
    JtagOutcome set_clock(int clock_hz) override;
    JtagOutcome scan(ScanPath path, std::string_view bits) override;
    JtagOutcome set_pin(unsigned int pin, int level) override;
    JtagOutcome prepare_pin_read(unsigned int pin) override;
    JtagOutcome read_pin(unsigned int pin) override;
    std::optional<std::vector<std::string>> probe(std::span<const ProbeScan> scans,
                                                  JtagOutcome& outcome) override;
    void adopt(const JtagModel& found) override;

    // The claim is the parent's: the child closes its copy of the device
    // and gets a chain of its own, which claims the port at its first call
    // (and is refused while the parent holds it).
    bool keep_after_fork(bool) noexcept override {
        if (device_) device_->close_after_fork();
        return false;
    }

  private:
    bool load_instructions(std::string_view bits, JtagOutcome& outcome) override;
    std::optional<std::string> shift_data(std::string_view bits, JtagOutcome& outcome) override;

    // The port claimed and the cable's lines held; then, when `check`, the
    // chain read as the bench file describes it. False with the failure in
    // `outcome`.
    bool ready(JtagOutcome& outcome, bool check);
    bool hold_lines();
    // Five TCKs with TMS high, the data path read, five more: true when it
    // read the IDCODEs. `read` is what it read.
    bool check_chain(std::string& read);
    // One TCK; in a shift `tdo` gets the bit TDO showed before it.
    bool clock(bool tms, bool tdi, bool* tdo = nullptr);
    bool tms_path(std::string_view tms);
    // From Test-Logic-Reset or Run-Test/Idle through Capture, Shift and
    // Update to Run-Test/Idle; what came out.
    std::optional<std::string> shift(ScanPath path, std::string_view bits);
    // TCK inactive, as every call leaves it.
    bool rest();
    bool write_data(bool tck, bool tms, bool tdi);
    void pace();
    // A device failure in `outcome`, printed once.
    void device_failed(JtagOutcome& outcome);
    void fail(JtagOutcome& outcome, int code, const std::string& why);
    void report(const std::string& cause);
    std::string where() const;

    JtagModel model_;
    CableSettings settings_;
    std::shared_ptr<ppdev::PpdevDevices> devices_;
    std::shared_ptr<ppdev::PpdevDevice> device_{};
    ScanPins pins_;
    const Db25Pin* tck_pin_ = nullptr;
    const Db25Pin* tms_pin_ = nullptr;
    const Db25Pin* tdi_pin_ = nullptr;
    const Db25Pin* tdo_pin_ = nullptr;
    std::string reset_data_;  // the data path after reset: IDCODEs and bypass bits
    bool lines_held_ = false;
    bool checked_ = false;
    bool in_reset_ = false;  // in Test-Logic-Reset, else Run-Test/Idle
    bool last_tms_ = false, last_tdi_ = false;
    std::chrono::nanoseconds half_period_{0};
    std::chrono::steady_clock::time_point last_edge_{};
    std::string reported_;  // the last fault printed, so a storm prints it once
};

}  // namespace benchrig::parport_cable

#endif
