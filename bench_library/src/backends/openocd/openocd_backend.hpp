// The openocd back end's row of the back-end table: its settings under
// `backends.jtag`, their check, and the chain it builds.
#ifndef BENCHRIG_BACKENDS_OPENOCD_OPENOCD_BACKEND_HPP
#define BENCHRIG_BACKENDS_OPENOCD_OPENOCD_BACKEND_HPP

#include <array>
#include <cstddef>

#include "backends/openocd/openocd_chain.hpp"
#include "bench/backend.hpp"
#include "text/constant_text.hpp"

namespace benchrig::openocd {

void check_jtag(const BenchModel& model, const BackendSettings& settings, ModelFaults& faults);
void build_jtag(const BenchModel& model, const BackendSettings& settings, BenchAssembly& assembly);

// "how IR scans read what comes out: auto (default), irshift, svf or none".
inline constexpr auto ir_scan_out_meaning = constant_text([](auto put) {
    put("how IR scans read what comes out: ");
    for (std::size_t i = 0; i < ir_scan_outs.size(); ++i) {
        put(list_separator(i, ir_scan_outs.size()));
        put(ir_scan_outs[i].name);
        if (ir_scan_outs[i].method == default_ir_scan_out) put(" (default)");
    }
});

inline constexpr std::array<SettingKey, 9> jtag_settings{{
    {"config", SettingType::text_or_texts,
     "OpenOCD config files for the adapter and the board, as OpenOCD's -f finds them, in "
     "order: one, or a list (interface/ftdi/olimex-arm-usb-ocd-h.cfg); TAPs they declare are "
     "checked against jtag.chain"},
    {"commands", SettingType::texts,
     "OpenOCD commands run after config, each as with -c (adapter driver remote_bitbang, ...)"},
    {"tcl", SettingType::text,
     "HOST:PORT of an OpenOCD already running, whose Tcl port the library uses instead of "
     "starting one"},
    {"tap", SettingType::text,
     "with tcl: the TAP of that OpenOCD spanning the whole chain (default benchrig.chain)"},
    {"program", SettingType::text, "the openocd program (default openocd, found on PATH)"},
    {"log", SettingType::text,
     "where OpenOCD's output goes, kept under 1 MB, and kept when the run ends (default "
     "$TMPDIR/benchrig-openocd-PID.log, removed when the run ends cleanly)"},
    {"keep_log", SettingType::flag,
     "true: the default log stays when the run ends, for reading afterwards (default false)"},
    {"timeout_ms", SettingType::integer,
     "how long one call may wait on OpenOCD, all its commands together, before it is given up "
     "(default 5000; 5 s more when the call starts OpenOCD)"},
    {"ir_scan_out", SettingType::text, ir_scan_out_meaning.view()},
}};

inline constexpr Backend jtag_backend{
    .family = Family::jtag,
    .name = "openocd",
    .summary = "a real chain behind any adapter OpenOCD drives, through OpenOCD's Tcl RPC",
    .settings = jtag_settings,
    .check = check_jtag,
    .build = build_jtag,
};

}  // namespace benchrig::openocd

#endif
