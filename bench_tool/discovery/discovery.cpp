/*
 * Runs a fixed table of probes one after another and gathers what they find into one result. Each
 * row pairs a probe with a check that either gives the reason not to run it or gives nothing,
 * which means go ahead. The probes share the result they write to, so a later row can use what an
 * earlier one left there, such as hosts or serial controllers, and the order of the rows matters.
 */
#include "discovery.hpp"

#include <algorithm>
#include <array>

#include "identify.hpp"

namespace benchrig::discovery {

namespace {

// An empty optional is the go-ahead; a string would be the reason shown for not running.
std::optional<std::string> always(const Options&) { return std::nullopt; }

std::optional<std::string> when_gateways_scanned(const Options& o) {
    if (o.scan_gateways) return std::nullopt;
    return std::string("opt-in: --scan-gateways");
}

std::optional<std::string> when_lines_named(const Options& o) {
    if (o.serial_all || !o.serial_lines.empty()) return std::nullopt;
    return std::string("opt-in: --serial, or --serial-line LINE");
}

// An empty answer from when_lines_named means the serial probe is asked for, hence the negation.
// With --serial alone, prologix is empty but that answer is empty too, so this kind runs and can
// scan the controllers found on the lines.
std::optional<std::string> when_controllers_named(const Options& o) {
    if (!o.prologix.empty() || !when_lines_named(o)) return std::nullopt;
    return std::string("opt-in: --prologix INTERFACE names a controller");
}

std::optional<std::string> when_boards_named(const Options& o) {
    if (!o.linux_gpib.empty()) return std::nullopt;
    return std::string("opt-in: --linux-gpib INTERFACE names a board");
}

std::optional<std::string> when_adapter_named(const Options& o) {
    if (o.jtag_adapter) return std::nullopt;
    return std::string("opt-in: --jtag FILE names the adapter");
}

// The kinds, in the order they run: the gateway scan takes the VXI-11 hosts
// that mDNS and the broadcast found before it.
constexpr std::array kinds{
    ProbeKind{"mdns",
              "LXI instruments by mDNS/DNS-SD through avahi-daemon: _lxi._tcp, _scpi-raw._tcp, "
              "_vxi-11._tcp (and _hislip._tcp, noted as not reachable yet), each asked *IDN?",
              4000,
              {},
              always,
              probe_mdns},
    ProbeKind{"vxi11",
              "VXI-11 instruments and gateways: a port mapper GETPORT of the VXI-11 core "
              "program broadcast on every interface, each responder asked *IDN? over VXI-11",
              4000,
              {},
              always,
              probe_vxi11_broadcast},
    ProbeKind{"gateway-scan",
              "the instruments behind each VXI-11 responder: gpib0,N asked *IDN? at each "
              "address of the scan",
              12000, "host", when_gateways_scanned, probe_gateways},
    ProbeKind{"serial",
              "serial instruments and Prologix GPIB-USB controllers on serial lines: *IDN?, then "
              "++ver, on each line named, or on every USB serial line",
              3000,
              {},
              when_lines_named,
              probe_serial},
    ProbeKind{"prologix",
              "the instruments behind each Prologix controller named or found on a serial line: "
              "*IDN? at each address of the scan",
              12000, "controller", when_controllers_named, probe_prologix},
    ProbeKind{"linux-gpib",
              "the instruments on each linux-gpib board named (GPIB[board]::INTFC), through "
              "libgpib.so.0: *IDN? at each address of the scan",
              12000, "board", when_boards_named, probe_linux_gpib},
    ProbeKind{"usbtmc",
              "USB instruments the kernel's usbtmc driver lists in sysfs (class/usbmisc), each "
              "asked *IDN? through the driver",
              3000,
              {},
              always,
              probe_usbtmc},
    ProbeKind{"jtag",
              "the JTAG chain behind the adapter a bench file's backends.jtag names: the "
              "chain detection of benchrig-bench --detect, in a child process",
              15000,
              {},
              when_adapter_named,
              probe_jtag},
    ProbeKind{"parport",
              "parallel ports the kernel lists (/proc/sys/dev/parport), for ppdev",
              1000,
              {},
              always,
              probe_parallel_ports},
};

}  // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const ProbeKind> probe_kinds() { return kinds; }

Discovered discover(const Options& options) {
    Discovered found;
    // Must outlive the loop: while it lives, fault lines go to the string from which identify()
    // takes its reasons.
    const QuietFaults quiet;
    for (const ProbeKind& kind : kinds) {
        KindRun run;
        run.kind = kind.name;
        // A deadline given for this kind replaces the table's: usbtmc with 500 gets 500 ms, not
        // 3000.
        const auto own = options.deadlines_ms.find(kind.name);
        run.deadline_ms = own != options.deadlines_ms.end() ? own->second : kind.deadline_ms;
        run.deadline_per = kind.deadline_per;
        const bool skipped = std::find(options.skipped.begin(), options.skipped.end(), kind.name) !=
                             options.skipped.end();
        // Looked at before not_asked, so a kind that is both skipped and not opted into reports
        // the --skip.
        if (skipped) {
            run.skipped_because = "--skip " + std::string(kind.name);
        } else if (const std::optional<std::string> why = kind.not_asked(options)) {
            run.skipped_because = *why;
        } else {
            run.ran = true;
            const auto start = Deadline::clock::now();
            // A scan's own deadline is for each target; it starts each.
            kind.run(options, Deadline::after_ms(run.deadline_ms), found, run);
            // Covers the whole kind, so it can exceed deadline_ms where the deadline is per
            // target: two controllers at 12000 ms each may take about 24000 ms.
            run.took = std::chrono::duration_cast<std::chrono::milliseconds>(
                Deadline::clock::now() - start);
        }
        // Skipped kinds are recorded too, with their reason and a time of 0, so runs holds one
        // entry per row in table order.
        found.runs.push_back(std::move(run));
    }
    return found;
}

}  // namespace benchrig::discovery
