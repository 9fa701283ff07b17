/*
 * Runs the --discover command from its words to its exit status. read_options fills an Options,
 * discover does the probing, bench_text makes the file's text, and parse_bench must accept that
 * text before it is written anywhere as a result. The bench goes to a file or to stdout, and the
 * probes' report to whichever of stdout and stderr keeps the two apart. The status is 2 for a
 * wrong option, 1 for a bench that does not load or cannot be written, and 0 otherwise. The probe
 * kinds come from probe_kinds() both for checking options and for the usage text.
 */
#include "discover_command.hpp"

#include <charconv>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string_view>

#include "bench_file/bench_file.hpp"
#include "bench_writer.hpp"
#include "discovery.hpp"

namespace benchrig::discovery {

namespace {

// Reads a whole decimal number within the two limits, both included. Empty text, a leading space
// or plus sign, and a number too large for an int give no value.
std::optional<int> number(std::string_view text, int lowest, int highest) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.begin(), text.end(), value);
    // from_chars stops at the first character it cannot use without calling that an error, so the
    // end is compared too: "12ms" stops after 12 and is refused.
    if (error != std::errc() || end != text.end() || value < lowest || value > highest)
        return std::nullopt;
    return value;
}

// Matches the name exactly, case included.
bool known_kind(std::string_view name) {
    for (const ProbeKind& k : probe_kinds()) {
        if (k.name == name) return true;
    }
    return false;
}

// Gives the kinds as "a, b, c" for the fault messages; the separator is left out before the first
// one.
std::string kind_names() {
    std::string names;
    for (const ProbeKind& k : probe_kinds())
        names += (names.empty() ? "" : ", ") + std::string(k.name);
    return names;
}

// The options read into `o`; the fault when one is wrong.
std::optional<std::string> read_options(int argc, char** argv, Options& o) {
    // Word 1 is the command itself, so the options start at 2. Each branch that takes a value
    // steps `i` once more, or the value would be read as the next option.
    for (int i = 2; i < argc; ++i) {
        const std::string_view word = argv[i];
        const bool has_value = i + 1 < argc;
        // Empty when the option is the last word. The branches that test has_value then fall
        // through to the final one, which calls the option incomplete.
        const std::string_view value = has_value ? argv[i + 1] : "";
        // Shared by the three timeouts. It reports a missing value itself, which is why their
        // branches do not test has_value, and it steps past the value only on success.
        const auto milliseconds = [&](int& into) -> std::optional<std::string> {
            const auto ms = number(value, 0, 600000);
            if (!has_value || !ms) return std::string(word) + " takes milliseconds, 0 to 600000";
            into = *ms;
            ++i;
            return std::nullopt;
        };
        std::optional<std::string> fault;
        if (word == "--write" && has_value) {
            o.write_path = std::string(value);
            ++i;
        } else if (word == "--skip" && has_value) {
            // Checked here so that a misspelt kind is reported instead of being passed on to
            // discover.
            if (!known_kind(value))
                return "--skip: no probe kind " + std::string(value) + " (" + kind_names() + ")";
            o.skipped.emplace_back(value);
            ++i;
        } else if (word == "--deadline" && has_value) {
            // KIND=500 is split at the first equals sign into the kind and 500. Without a sign
            // there is no number, and the fault is returned before the kind is looked up. Unlike
            // the timeouts, a deadline has to be at least 1.
            const std::size_t equals = value.find('=');
            const auto ms = equals == std::string_view::npos
                                ? std::nullopt
                                : number(value.substr(equals + 1), 1, 600000);
            if (!ms || !known_kind(value.substr(0, equals)))
                return "--deadline takes KIND=MILLISECONDS, KIND one of " + kind_names();
            o.deadlines_ms[std::string(value.substr(0, equals))] = *ms;
            ++i;
        } else if (word == "--listen-ms") {
            fault = milliseconds(o.listen_ms);
        } else if (word == "--identity-timeout-ms") {
            fault = milliseconds(o.identity_timeout_ms);
        } else if (word == "--scan-timeout-ms") {
            fault = milliseconds(o.scan_timeout_ms);
        } else if (word == "--addresses" && has_value) {
            // "3-12" gives 3 and 12, and a lone "5" gives 5 for both ends. "12-3", "3-" and "-5"
            // are refused: the first is reversed, and the others leave one side empty.
            const std::size_t dash = value.find('-');
            const auto first = number(value.substr(0, dash), 0, 30);
            const auto last =
                dash == std::string_view::npos ? first : number(value.substr(dash + 1), 0, 30);
            if (!first || !last || *first > *last)
                return "--addresses takes FIRST-LAST, GPIB addresses 0 to 30";
            o.first_address = *first;
            o.last_address = *last;
            ++i;
        } else if (word == "--scan-gateways") {
            o.scan_gateways = true;
        } else if (word == "--prologix" && has_value) {
            o.prologix.emplace_back(value);
            ++i;
        } else if (word == "--parport-root" && has_value) {
            o.parport_root = std::string(value);
            ++i;
        } else if (word == "--serial") {
            o.serial_all = true;
        } else if (word == "--serial-line" && has_value) {
            o.serial_lines.emplace_back(value);
            ++i;
        } else if (word == "--usbtmc-sysfs" && has_value) {
            o.usbtmc_sysfs_root = std::string(value);
            ++i;
        } else if (word == "--usbtmc-devices" && has_value) {
            o.usbtmc_devices = std::string(value);
            ++i;
        } else if (word == "--linux-gpib" && has_value) {
            o.linux_gpib.emplace_back(value);
            ++i;
        } else if (word == "--jtag" && has_value) {
            // Options has room for one adapter, so a second is refused instead of replacing the
            // first unnoticed.
            if (o.jtag_adapter)
                return std::string("--jtag names one adapter: a bench has one chain");
            o.jtag_adapter = std::string(value);
            ++i;
        } else if (word == "--parport-devices" && has_value) {
            o.parport_devices = std::string(value);
            ++i;
        } else {
            return "unknown or incomplete option " + std::string(word);
        }
        // Only the timeout branches set this; the others return their fault directly.
        if (fault) return fault;
    }
    return std::nullopt;
}

}  // namespace

std::string discover_usage() {
    // The defaults in parentheses are plain text, not read from Options, so a default changed
    // there must be changed here as well.
    std::string text =
        "  --discover [OPTION...]\n"
        "      find what answers (the probe kinds below) and write it as a bench file\n"
        "  --write FILE\n"
        "      with --discover: write the bench file to FILE and the probes' report to\n"
        "      stdout (without it the file goes to stdout, the report to stderr)\n"
        "  --skip KIND\n"
        "      with --discover: do not run that kind of probe (repeatable)\n"
        "  --deadline KIND=MS\n"
        "      with --discover: that kind's deadline, in place of its own (a scan's is\n"
        "      for each host or controller it scans)\n"
        "  --listen-ms MS\n"
        "      with --discover: how long the broadcast and the mDNS browse wait for\n"
        "      answers (1000)\n"
        "  --identity-timeout-ms MS\n"
        "      with --discover: how long each *IDN? of a place found may take (1000)\n"
        "  --scan-timeout-ms MS\n"
        "      with --discover: how long each *IDN? of an address scan may take (300)\n"
        "  --addresses FIRST-LAST\n"
        "      with --discover: the GPIB addresses a scan tries (1-30)\n"
        "  --scan-gateways\n"
        "      with --discover: scan gpib0,N behind each VXI-11 host found (opt-in)\n"
        "  --prologix INTERFACE\n"
        "      with --discover: scan the addresses behind that Prologix controller,\n"
        "      PRLGX-TCPIP::host[::port]::INTFC or PRLGX-ASRL::device::INTFC (repeatable)\n"
        "  --linux-gpib INTERFACE\n"
        "      with --discover: scan the addresses on that linux-gpib board,\n"
        "      GPIB[board]::INTFC, through libgpib.so.0 (repeatable)\n"
        "  --serial\n"
        "      with --discover: ask every USB serial line (/dev/ttyUSB*, /dev/ttyACM*,\n"
        "      /dev/serial/by-id) *IDN?, then ++ver for a Prologix controller (opt-in)\n"
        "  --serial-line LINE\n"
        "      with --discover: ask that serial line, a pty too (repeatable)\n"
        "  --usbtmc-sysfs DIR\n"
        "      with --discover: where sysfs is, in which the usbtmc devices are listed\n"
        "      (/sys); a file written with another one names it\n"
        "  --usbtmc-devices DIR\n"
        "      with --discover: where the usbtmc device files are (/dev)\n"
        "  --jtag FILE\n"
        "      with --discover: detect the JTAG chain behind the adapter that FILE's\n"
        "      backends.jtag names, as --detect FILE does (opt-in: it touches the\n"
        "      hardware), and write it as the bench's chain with that back end\n"
        "  --parport-root DIR\n"
        "      with --discover: where the kernel lists parallel ports\n"
        "      (/proc/sys/dev/parport)\n"
        "  --parport-devices DIR\n"
        "      with --discover: where their devices parportN are (/dev)\n";
    text += "The probe kinds, in the order they run, with their deadlines:\n";
    // Built from the same table that checks the options, so a kind added there appears here
    // without an edit.
    for (const ProbeKind& k : probe_kinds()) {
        text += "  " + std::string(k.name) + " (" + std::to_string(k.deadline_ms) + " ms" +
                (k.deadline_per.empty() ? "" : " a " + std::string(k.deadline_per)) +
                "): " + std::string(k.what) + "\n";
    }
    return text;
}

int discover_command(int argc, char** argv) {
    Options options;
    // Faults end the command before discover is called, so a mistyped option causes no probing.
    if (const std::optional<std::string> fault = read_options(argc, argv, options)) {
        std::cerr << "benchrig-bench: " << *fault << "\n";
        return 2;
    }
    std::string command = "benchrig-bench";
    // Joined with single spaces for the file's first comment. The quoting the shell removed is not
    // put back, so an argument with a space in it reads as two.
    for (int i = 1; i < argc; ++i) command += std::string(" ") + argv[i];
    const Discovered found = discover(options);
    const std::string text = bench_text(found, command);
    // What is written is read back as the library reads it: a file the
    // library would refuse is a fault of this program, not the bench's.
    const ParsedBench parsed = parse_bench(text, options.write_path.value_or("<discovered>"));
    if (!parsed.model) {
        std::cerr << "benchrig-bench: the bench found does not load, which is a fault of "
                     "benchrig-bench:\n";
        for (const BenchDiagnostic& d : parsed.diagnostics) std::cerr << d.text() << "\n";
        // The refused text goes to stderr with its diagnostics, so stdout stays empty and the
        // fault can be traced to a line.
        std::cerr << text;
        return 1;
    }
    // Without --write the bench itself goes to stdout, so the report has to go elsewhere for a
    // redirected stdout to hold a loadable file.
    std::ostream& report = options.write_path ? std::cout : std::cerr;
    report << run_report(found);
    if (!options.write_path) {
        std::cout << text;
        // Flushed here so that an error held back by buffering, such as a full disk behind a
        // redirect, shows in the exit status.
        return std::cout.flush() ? 0 : 1;
    }
    std::ofstream file(*options.write_path, std::ios::trunc);
    file << text;
    // Closed before the test because buffered text may only fail to reach the disk now. A failed
    // open also leaves the stream in a failed state, so the one test covers opening, writing and
    // closing.
    file.close();
    if (!file) {
        std::cerr << "benchrig-bench: cannot write " << *options.write_path << "\n";
        return 1;
    }
    // The counts come from the parsed bench, not from the findings, so they tell what a reader of
    // the file gets. One instrument and no ports reads "1 instrument, 0 parallel ports".
    std::cout << "wrote " << *options.write_path << ": " << parsed.model->instruments.size()
              << " instrument" << (parsed.model->instruments.size() == 1 ? "" : "s") << ", "
              << parsed.model->parallel_port.ports.size() << " parallel port"
              << (parsed.model->parallel_port.ports.size() == 1 ? "" : "s");
    // A chain is mentioned only when the bench has one, while the other two counts are printed
    // even at zero.
    if (!parsed.model->jtag.chain.empty())
        std::cout << ", a JTAG chain of " << parsed.model->jtag.chain.size() << " device"
                  << (parsed.model->jtag.chain.size() == 1 ? "" : "s");
    std::cout << "\n";
    return std::cout.flush() ? 0 : 1;
}

}  // namespace benchrig::discovery
