// benchrig-bench --discover: what answers on this host's interfaces, buses
// and ports, found by probes of several kinds (the table in discovery.cpp),
// each within a deadline of its own, and written down as a bench file
// (bench_writer.hpp) that benchrig-bench accepts and that runs on the
// simulation too.
#ifndef BENCHRIG_BENCH_TOOL_DISCOVERY_DISCOVERY_HPP
#define BENCHRIG_BENCH_TOOL_DISCOVERY_DISCOVERY_HPP

#include <chrono>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/bench_model.hpp"
#include "os/deadline.hpp"

namespace benchrig::discovery {

// What the command line asks of the probes.
struct Options {
    std::optional<std::string> write_path{};                 // none: the bench file goes to stdout
    std::vector<std::string> skipped{};                      // kinds not to run
    std::map<std::string, int, std::less<>> deadlines_ms{};  // a kind's own deadline
    int listen_ms = 1000;            // how long a broadcast or a browse waits for answers
    int identity_timeout_ms = 1000;  // how long each *IDN? may take
    int scan_timeout_ms = 300;       // the same, at each address of a scan
    int first_address = 1;           // the GPIB addresses a scan tries
    int last_address = 30;
    bool scan_gateways = false;               // gpib0,N behind each VXI-11 responder
    std::vector<std::string> prologix{};      // controllers to scan, as interface strings
    std::vector<std::string> linux_gpib{};    // linux-gpib boards to scan: GPIB[board]::INTFC
    bool serial_all = false;                  // every USB serial line asked for a controller
    std::vector<std::string> serial_lines{};  // the serial lines named (ptys only so)
    std::string parport_root = "/proc/sys/dev/parport";
    std::string parport_devices = "/dev";    // where parportN's device is
    std::string usbtmc_sysfs_root = "/sys";  // where the usbtmc devices are listed
    std::string usbtmc_devices = "/dev";     // where their device files usbtmcN are
    // A bench file whose JTAG back end names the adapter a chain is
    // detected through (opt-in: detection touches the hardware).
    std::optional<std::string> jtag_adapter{};
};

// One instrument found at one place.
struct Finding {
    std::string kind{};            // the probe kind that found it: "vxi11"
    std::string resource{};        // where it is: "TCPIP::198.18.0.1::INSTR"
    std::string where{};           // how it was found, for the file's comment
    std::optional<int> address{};  // its GPIB address, where a bus gives it
    std::string interface {};      // the Prologix controller or linux-gpib board it is behind
    std::string identity{};        // its *IDN? reply; empty: none came
    std::string failure{};         // why no identity came, or why it is not reachable
    bool reachable = true;         // false: noted in the file, not placed (HiSLIP)
    bool device = false;  // `resource` is a device file, placed as the instrument's `device`
};

// A parallel port the kernel lists.
struct FoundPort {
    unsigned int base = 0;
    std::string device{};  // "/dev/parport0"
    std::string where{};
};

// The chain detected through the adapter named.
struct FoundChain {
    std::string adapter{};    // the bench file that names it
    BackendChoice backend{};  // its JTAG back end, for the file's `backends`
    bool runs = false;        // the chain can become the bench's
    std::size_t devices = 0;
    // What benchrig-bench --detect prints of it: comment lines, then the
    // `jtag` section (written as comments when it does not run).
    std::string text{};
};

// How one kind's probe went.
struct KindRun {
    std::string kind{};
    bool ran = false;
    std::string skipped_because{};  // when it did not run
    int deadline_ms = 0;
    std::string_view deadline_per{};  // "controller": a deadline for each one scanned
    std::chrono::milliseconds took{0};
    std::string summary{};             // "2 responders, 2 identified"
    std::vector<std::string> notes{};  // why it found nothing, what it could not reach
};

struct Discovered {
    std::vector<Finding> findings{};
    std::vector<FoundPort> ports{};
    std::vector<KindRun> runs{};
    // VXI-11 hosts found so far (the broadcast's responders, the mDNS
    // _vxi-11 services), for the gateway scan.
    std::vector<std::string> vxi11_hosts{};
    // Settings of the resources back end the places found need
    // (usbtmc_sysfs_root where sysfs is elsewhere).
    std::map<std::string, std::string, std::less<>> gpib_settings{};
    // Prologix controllers that answered on a serial line: the interface
    // string and the version line, for the prologix probe's scan.
    struct SerialController {
        std::string interface;
        std::string version;
    };
    std::vector<SerialController> serial_controllers{};
    std::optional<FoundChain> chain{};
};

// One kind of probe: a row of the table.
struct ProbeKind {
    std::string_view name;          // "vxi11", as --skip and --deadline name it
    std::string_view what;          // for --help: what it looks for and how
    int deadline_ms;                // unless --deadline says otherwise
    std::string_view deadline_per;  // empty: for the whole kind; "host": for each host scanned
    // Whether it runs on this command line, and why not when it does not.
    std::optional<std::string> (*not_asked)(const Options&);
    void (*run)(const Options&, Deadline, Discovered&, KindRun&);
};

std::span<const ProbeKind> probe_kinds();

// Every kind asked for, in the table's order, each within its deadline.
Discovered discover(const Options& options);

// The probes' own rows (probe_*.cpp).
void probe_mdns(const Options&, Deadline, Discovered&, KindRun&);
void probe_vxi11_broadcast(const Options&, Deadline, Discovered&, KindRun&);
void probe_gateways(const Options&, Deadline, Discovered&, KindRun&);
void probe_prologix(const Options&, Deadline, Discovered&, KindRun&);
void probe_linux_gpib(const Options&, Deadline, Discovered&, KindRun&);
void probe_parallel_ports(const Options&, Deadline, Discovered&, KindRun&);
void probe_usbtmc(const Options&, Deadline, Discovered&, KindRun&);
void probe_serial(const Options&, Deadline, Discovered&, KindRun&);
void probe_jtag(const Options&, Deadline, Discovered&, KindRun&);

}  // namespace benchrig::discovery

#endif
