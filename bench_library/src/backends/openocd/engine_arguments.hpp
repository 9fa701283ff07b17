// The command line the library starts OpenOCD with: the bench file's
// config files and commands, between the library's own Tcl.
//
// Before them, the commands that set OpenOCD's servers (bindto, tcl_port,
// telnet_port, gdb_port) are taken over: what a config asks of them is
// noted with its file and line, and settled after the configs. A Tcl,
// telnet or gdb port is used as asked, every server bound to 127.0.0.1;
// what would open them to other machines (a bindto other than loopback),
// leave the library no Tcl port, or serve on OpenOCD's stdin (a pipe) is
// refused in a line naming where it was asked, and OpenOCD ends there,
// before any server or adapter is opened.
//
// After them, the library's own TAP spans the whole chain. The TAPs the
// configs declare (a board's or target's `jtag newtap`) are kept in the
// scan_chain table, for the back end to check against the bench's chain,
// and set aside before OpenOCD's init scans anything: OpenOCD 0.12's
// irscan takes one TAP (two are "Specify a single value for tap") and its
// drscan one, every other TAP counted a bypass bit, so a scan through
// several devices at once, as the library's calls are, cannot be written
// to the configs' TAPs. Set aside, they are neither scanned nor examined,
// and their targets neither examined nor polled. OpenOCD enables them
// again at each Test-Logic-Reset, so the back end sets them aside after
// every reset it makes (set_aside_command).
#ifndef BENCHRIG_OPENOCD_ENGINE_ARGUMENTS_HPP
#define BENCHRIG_OPENOCD_ENGINE_ARGUMENTS_HPP

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace benchrig::openocd {

// The TAP the library declares, spanning the whole chain.
inline constexpr std::string_view own_tap = "benchrig.chain";

// The lines the library's Tcl prints for it, each "benchrig-NAME: TEXT":
// the Tcl port OpenOCD is to listen on, and why the library's Tcl ended
// OpenOCD instead.
inline constexpr std::string_view tcl_port_note = "tcl-port";
inline constexpr std::string_view refusal_note = "refused";

// The Tcl variable holding OpenOCD's scan_chain table as the configs left
// it, before their TAPs were set aside.
inline constexpr std::string_view declared_taps_variable = "benchrig_declared_taps";
// The Tcl command that sets them aside again, as every Test-Logic-Reset
// (pathmove RESET, an SVF file's start) enables them in OpenOCD's view.
inline constexpr std::string_view set_aside_command = "benchrig_set_aside";

struct EngineRequest {
    std::string program{};                // the openocd found
    std::vector<std::string> configs{};   // each given with -f, in order
    std::vector<std::string> commands{};  // each given with -c, after them
    std::string commands_path{};          // where commands were written: backends.jtag.commands
    int tcl_port = 0;                     // the library's choice, when no config asks for one
    std::size_t ir_length = 0;            // the chain's whole instruction path
};

// argv, the program first.
std::vector<std::string> engine_arguments(const EngineRequest& request);

}  // namespace benchrig::openocd

#endif
