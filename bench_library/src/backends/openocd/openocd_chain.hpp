// The openocd back end of the JTAG family: a real chain behind any adapter
// OpenOCD drives, reached through OpenOCD's Tcl RPC. The library starts
// OpenOCD itself at the first call (or uses one already running), with the
// whole chain declared as one TAP whose instruction register is the chain's
// whole instruction path, so that a scan shifts exactly the bits asked
// through every device; what the devices are comes from the bench file, as
// for the simulation, and the scan pins go through the same ScanPins rule.
// TAPs the configs declare are checked against the bench's chain and set
// aside (engine_arguments.hpp says why).
//
// OpenOCD aborts on a DR scan after a reset with no IR scan between, so
// every reset (the library's and OpenOCD's start) is followed at once by
// the instructions a reset selects, scanned into every device. A chain with
// a device known by its IDCODE alone, whose IDCODE opcode is not known, is
// reset and scanned through SVF instead until an IR scan loads the
// registers. A chain the bench file leaves to detection is read through
// SVF too, by an OpenOCD whose TAP is of the longest instruction path; the
// chain found gets an OpenOCD of its own.
#ifndef BENCHRIG_OPENOCD_OPENOCD_CHAIN_HPP
#define BENCHRIG_OPENOCD_OPENOCD_CHAIN_HPP

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backends/openocd/engine_output.hpp"
#include "backends/openocd/engine_process.hpp"
#include "backends/openocd/tcl_rpc_client.hpp"
#include "bench/jtag_chain.hpp"
#include "bench/scan_pins.hpp"
#include "model/enum_tables.hpp"
#include "model/jtag_model.hpp"

namespace benchrig::openocd {

// How an IR scan's scan-out is read: OpenOCD's irscan gives none.
enum class IrScanOut {
    automatic,  // irshift with the bit-bang class of adapters, svf with the others
    irshift,    // irscan to Shift-IR, then a drscan that shifts the IR
    svf,        // an SVF SIR whose TDO check fails and prints what was read (resets first)
    none,       // IR scans refused with an error
};

struct IrScanOutInfo {
    IrScanOut method;
    std::string_view name;  // as a bench file's ir_scan_out writes it
};

inline constexpr std::array<IrScanOutInfo, 4> ir_scan_outs{{
    {IrScanOut::automatic, "auto"},
    {IrScanOut::irshift, "irshift"},
    {IrScanOut::svf, "svf"},
    {IrScanOut::none, "none"},
}};
static_assert(rows_in_enum_order(ir_scan_outs, &IrScanOutInfo::method));

inline constexpr IrScanOut default_ir_scan_out = IrScanOut::automatic;

// The longest instruction path the back end drives: OpenOCD's irscan takes
// a 64-bit value.
inline constexpr std::size_t longest_instruction_path = 64;

constexpr const IrScanOutInfo& ir_scan_out_info(IrScanOut method) {
    return ir_scan_outs[static_cast<std::size_t>(method)];
}

struct OpenocdSettings {
    std::string program = "openocd";
    std::vector<std::string> configs{};   // config files, each given with -f, in order
    std::vector<std::string> commands{};  // OpenOCD commands, each given with -c
    std::string commands_path = "backends.jtag.commands";  // where the bench file gives them
    std::string tcl_host{};  // an OpenOCD already running; empty: start one
    int tcl_port = 0;
    std::string tap = "benchrig.chain";  // the TAP spanning the chain in that OpenOCD
    std::string log{};                   // empty: a file of this process in the temporary directory
    bool keep_log = false;               // the default log stays when the run ends
    std::chrono::milliseconds timeout{5000};
    IrScanOut ir_scan_out = default_ir_scan_out;
};

class OpenocdChain final : public JtagChain, private ChainShifter {
  public:
    // `model` must have passed the back end's check.
    OpenocdChain(const JtagModel& model, OpenocdSettings settings);
    ~OpenocdChain() override;

    JtagOutcome reset() override;
    JtagOutcome set_clock(int clock_hz) override;
    JtagOutcome scan(ScanPath path, std::string_view bits) override;
    JtagOutcome set_pin(unsigned int pin, int level) override;
    JtagOutcome prepare_pin_read(unsigned int pin) override;
    JtagOutcome read_pin(unsigned int pin) override;
    std::optional<std::vector<std::string>> probe(std::span<const ProbeScan> scans,
                                                  JtagOutcome& outcome) override;
    void adopt(const JtagModel& found) override;

    // The engine and its connection are the parent's: the child closes its
    // copies of their descriptors, leaves the engine running (this object
    // is never destroyed in the child, so nothing stops it) and gets a
    // chain of its own, which starts or finds an engine at its first call.
    bool keep_after_fork(bool interrupted) noexcept override;

  private:
    // What a call may wait beyond timeout_ms while it starts OpenOCD.
    static constexpr std::chrono::milliseconds start_allowance{5000};

    struct Engine {
        std::unique_ptr<EngineOutput> output;  // none for an OpenOCD already running
        std::optional<EngineProcess> process;
        TclRpcClient rpc;
        std::string adapter;
        IrScanOut ir_scan_out = IrScanOut::none;
        std::vector<std::string> declared_taps{};  // the configs' TAPs, set aside
    };

    // The facts of the chain `model` describes, which its scans and checks
    // use: its instruction path, what a reset selects and the data path
    // then holds, its captures.
    void take_chain(const JtagModel& model);

    bool load_instructions(std::string_view bits, JtagOutcome& outcome) override;
    std::optional<std::string> shift_data(std::string_view bits, JtagOutcome& outcome) override;

    // Starts a call of the chain: its deadline, which every wait of the
    // call keeps to, is timeout_ms from now.
    void begin_call();
    // The engine, started or connected when there is none; null with the
    // failure in `outcome`. A start moves the call's deadline on by
    // start_allowance.
    Engine* engine(JtagOutcome& outcome);
    std::optional<Engine> start(JtagOutcome& outcome, std::string& why);
    // The Tcl port of an OpenOCD the library started, once it says which
    // (`listens`) and opens it by the deadline; nothing when it does not.
    std::optional<TclRpcClient> reach_started(EngineProcess& process, EngineOutput& output,
                                              int& listens);
    std::optional<Engine> connect_running(std::string& why);
    // Brings a new engine's chain to where the library's calls start: the
    // configs' TAPs checked, Test-Logic-Reset, the reset instructions
    // loaded, the IDCODEs checked.
    bool bring_up(Engine& engine, JtagOutcome& outcome, std::string& why);
    // Whether an OpenOCD already running, whose TAPs are `names`, has the
    // one TAP of the settings for the whole chain; why not in `why`.
    bool one_tap(std::string names, std::string& why) const;
    // Whether the TAPs the configs declared describe the bench's chain; why
    // not in `why`.
    bool check_declared_taps(Engine& engine, std::string& why);
    // Resets the chain and reads its data path: OpenOCD's reply, and in
    // `read` the bits read, or OpenOCD's text when they are not hex. With
    // the reset instructions known they are loaded after the reset, so that
    // a DR scan may follow; else the read is SVF's, and DR scans are SVF's
    // until an IR scan.
    RpcReply reset_and_read(Engine& engine, std::string& read);
    // What sets the configs' TAPs aside again after a reset, "; " after
    // it; nothing when there are none.
    static std::string set_aside_again(const Engine& engine);
    // What the chain looks like when after a reset it read `read`, not the
    // IDCODEs: its data path and instruction capture read again, through
    // SVF, which every adapter takes. The chain is left in BYPASS.
    std::string chain_mismatch(Engine& engine, std::string_view read);
    // Runs `scans` as one SVF file, which resets the chain first, each scan
    // a line whose TDO check is bound to fail for any 1 read, so that
    // OpenOCD prints what it read; then, with `after`, loads that into the
    // IR so that OpenOCD lets a DR scan follow. OpenOCD's reply (none when
    // no file can be written), and each scan's scan-out when it ran.
    struct SvfRun {
        std::optional<RpcReply> reply{};
        std::vector<std::string> outs{};
    };
    SvfRun svf_run(Engine& engine, std::span<const ProbeScan> scans,
                   std::optional<std::string_view> after);
    // Whether `run` ran; else the failure in `outcome` (the engine given
    // up when it is gone).
    bool svf_ran(Engine& engine, const SvfRun& run, JtagOutcome& outcome);
    // The IR length of the TAP spanning the chain: the chain's, or the
    // longest path while the chain is left to detection.
    std::size_t tap_length() const;
    // " (connecting to X: OpenOCD's last error)", or what of it there is.
    static std::string error_detail(const EngineOutput* output);
    // Runs `command`; its result, or nothing with the failure in `outcome`
    // (the engine given up when it is gone or its adapter is).
    std::optional<std::string> run(std::string_view command, JtagOutcome& outcome);
    // Reports a command that did not run: gives the engine up when it or
    // its adapter is gone.
    void failed(Engine& engine, const RpcReply& reply, std::string_view command,
                JtagOutcome& outcome);
    // How a connection OpenOCD closed came to an end: "was killed by Killed".
    std::string how_it_ended(Engine& engine) const;
    // The OpenOCD reached: "openocd" for the one the library started, "the
    // OpenOCD at HOST:PORT" for one already running.
    std::string engine_name() const;
    // "; see log FILE" for a line about the start of the engine whose
    // output it is (none for an OpenOCD already running); the log then
    // stays when the run ends, for the line to be true.
    std::string see_log(EngineOutput* output);
    void fail(JtagOutcome& outcome, int code, const std::string& why, bool give_up);
    // Ends the engine (the OpenOCD the library started, by the deadline)
    // and forgets it.
    void give_up_engine();
    std::optional<std::string> ir_scan(std::string_view bits, JtagOutcome& outcome);
    // What the instruction registers hold after an IR scan of `bits`.
    std::string instructions_after(std::string_view bits) const;
    // An IR scan, or a DR scan in the registers a reset left, through SVF.
    std::optional<std::string> svf_scan(ScanPath path, std::string_view bits, JtagOutcome& outcome);
    std::string scan_line(ScanPath path, std::string_view in, std::string_view out) const;
    void report(const std::string& cause);

    JtagModel model_;
    OpenocdSettings settings_;
    ScanPins pins_;
    std::size_t ir_length_ = 0;
    // What Test-Logic-Reset selects, as scan text; BYPASS stands for an
    // IDCODE whose opcode is not known.
    std::string reset_instructions_;
    bool reset_known_ = true;  // every opcode of reset_instructions_ is known
    // After a reset the registers hold what it selected, which the library
    // cannot load: DR scans go through SVF until an IR scan.
    bool dr_by_svf_ = false;
    std::string capture_;           // what Capture-IR loads, as scan text
    std::string reset_data_;        // the data path after reset: IDCODEs and bypass bits
    std::string ir_now_;            // what the instruction registers hold
    std::optional<int> clock_khz_;  // set by the caller, set again on a new engine
    std::optional<Engine> engine_;
    Clock::time_point deadline_{};  // the running call's
    bool start_allowed_ = false;    // the call has not yet moved its deadline for a start
    LogKind log_kind_ = LogKind::kept;
    std::string reported_;  // the last fault printed, so a storm prints it once
};

}  // namespace benchrig::openocd

#endif
