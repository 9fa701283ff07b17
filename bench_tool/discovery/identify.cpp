/*
 * Asks instruments for *IDN? over a bench built in memory for the purpose, and turns each outcome
 * into an identity or a reason. A bus is built once, then asked address by address: a scan shares
 * one bus among its addresses, while a single finding gets its own. Reasons come mainly from the
 * library's fault lines, which QuietFaults diverts into one string shared by the whole file, so
 * questions must not overlap.
 */
#include "identify.hpp"

#include <algorithm>
#include <exception>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "assembly/build_bench.hpp"
#include "bench/backend_fault.hpp"
#include "discovery.hpp"
#include "model/bench_model.hpp"

namespace benchrig::discovery {

namespace {

// The fault line said last, while QuietFaults holds them. Discovery asks
// one instrument at a time, from one thread.
std::string last_fault;

// Each line replaces the one before, so only the latest fault is there to be read.
void keep_fault(std::string_view line) { last_fault = line; }

// The cause in a fault line: "benchrig: gpib: resources: 5 at RESOURCE:
// CAUSE; transfers fail with ...".
std::string cause_of(const std::string& line, const std::string& resource) {
    // With resource R, the line "5 at R: refused; transfers fail" gives "refused": the start moves
    // past "R: " and the end is the next "; ". Without the resource the text starts at the line's
    // beginning, and without "; " it runs to the end.
    std::size_t from = line.find(resource + ": ");
    from = from == std::string::npos ? 0 : from + resource.size() + 2;
    const std::size_t to = line.find("; ", from);
    return line.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// A reply of line endings and spaces alone becomes empty, which identify() counts as no reply.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

}  // namespace

QuietFaults::QuietFaults() { take_backend_faults(keep_fault); }
// Clears the handler rather than putting an earlier one back, so two of these must not overlap.
QuietFaults::~QuietFaults() { take_backend_faults(nullptr); }

ProbeBus::ProbeBus(const std::vector<std::pair<int, std::string>>& placed,
                   const std::vector<std::string>& interfaces, int connect_timeout_ms,
                   const BackendSettings& settings, bool devices) {
    BenchModel model;
    model.backend(Family::jtag).present = false;
    model.backend(Family::parallel_ports).present = false;
    BackendChoice& gpib = model.backend(Family::gpib);
    gpib.name = "resources";
    // The caller's settings are copied first; the path and connect timeout set after them
    // therefore win over any the caller gave.
    gpib.settings = settings;
    gpib.settings.path = "backends.gpib";
    gpib.settings.values["connect_timeout_ms"] = static_cast<long long>(connect_timeout_ms);
    // Each as a bench file's `interfaces` gives one written as its resource
    // string alone.
    if (!interfaces.empty()) {
        // size() is read before the entry is added, so the paths count from [0].
        std::vector<SettingEntry> entries;
        for (const std::string& interface : interfaces) {
            entries.push_back({.path = gpib.settings.path_of("interfaces") + "[" +
                                       std::to_string(entries.size()) + "]",
                               .values = {{"resource", interface}}});
        }
        gpib.settings.values["interfaces"] = std::move(entries);
    }
    for (const auto& [address, resource] : placed) {
        Placement p;
        p.name = "probe" + std::to_string(address);
        p.address = address;
        (devices ? p.device : p.resource) = resource;
        model.instruments.push_back(std::move(p));
    }
    // A failed build does not escape as an exception: bench_ stays empty and fault_ keeps the
    // message, which identify() then gives for every address.
    try {
        bench_ = build_bench(model);
    } catch (const std::exception& e) {
        fault_ = e.what();
    }
}

Identified ProbeBus::identify(int address, int timeout_ms) {
    Identified got;
    if (!bench_) {
        got.failure = fault_;
        return got;
    }
    std::string resource;
    for (const Placement& p : bench_->model->instruments) {
        if (p.address == address) resource = p.resource.empty() ? p.device : p.resource;
    }
    // Without this, a fault left by the previous address would be reported as the reason for this
    // one.
    last_fault.clear();
    // The lock is held until return, so the write and its read stay one exchange.
    auto [lock, bus] = bench_->lock_gpib();
    const GpibTransfer written = bus.write(address, "*IDN?");
    GpibTransfer read;
    if (written.result >= 0) read = bus.read(address, 1023, timeout_ms);
    if (written.result >= 0 && read.result >= 0 && !trimmed(read.data).empty()) {
        got.identity = trimmed(read.data);
        return got;
    }
    // The most specific reason comes first: the fault line, then the failed write, then the read.
    // A read that succeeded but held only blanks is reported as no reply.
    if (!last_fault.empty())
        got.failure = cause_of(last_fault, resource);
    else if (written.result < 0)
        got.failure = written.failure.empty() ? "the *IDN? could not be sent" : written.failure;
    else if (read.result == BENCHRIG_E_TIMEOUT || read.result >= 0)
        got.failure = "no *IDN? reply within " + std::to_string(timeout_ms) + " ms";
    else
        got.failure = read.failure.empty() ? "the *IDN? reply could not be read" : read.failure;
    return got;
}

// The timeout is given separately to connecting and to reading, so it limits each step, not the
// call.
Identified identify_at(const std::string& resource, int timeout_ms) {
    ProbeBus bus({{1, resource}}, {}, timeout_ms);
    return bus.identify(1, timeout_ms);
}

// With 300 ms asked and 120 left this gives 120; callers take zero or less as a deadline that has
// passed.
int bounded_timeout(int timeout_ms, Deadline deadline) {
    return std::min(timeout_ms, deadline.remaining_ms());
}

std::size_t scan_addresses(ProbeBus& bus, const std::vector<std::pair<int, std::string>>& placed,
                           const ScanOf& scan, const Options& options, Discovered& found,
                           KindRun& run) {
    // Started here, so a probe that scans several targets gives each the full time. By default, 30
    // addresses at 300 ms need 9000 ms.
    const Deadline deadline = Deadline::after_ms(run.deadline_ms);
    std::string last_failure;
    std::size_t here = 0;
    for (const auto& [address, resource] : placed) {
        const int timeout = bounded_timeout(options.scan_timeout_ms, deadline);
        if (timeout <= 0) {
            run.notes.push_back(scan.target + ": the scan's deadline passed before " +
                                scan.address_label + std::to_string(address));
            break;
        }
        const Identified got = bus.identify(address, timeout);
        if (got.identity.empty()) {
            // Only the last failure is kept, to stand for them all in the note below.
            last_failure = got.failure;
            continue;
        }
        ++here;
        Finding f;
        f.kind = run.kind;
        f.resource = resource;
        f.address = address;
        f.interface = scan.interface;
        f.identity = got.identity;
        f.where = scan.where;
        found.findings.push_back(std::move(f));
    }
    // This note can follow the deadline's own note, when time ran out before anything answered.
    if (here == 0)
        run.notes.push_back(scan.target + ": no instrument answered" +
                            (last_failure.empty() ? "" : " (" + last_failure + ")"));
    return here;
}

void identify_finding(Finding& finding, const Options& options, Deadline deadline) {
    const int timeout = bounded_timeout(options.identity_timeout_ms, deadline);
    // Nothing is sent in this case, and the finding stays in place with its reason.
    if (timeout <= 0) {
        finding.failure = "not asked *IDN?: the probe's deadline had passed";
        return;
    }
    const Identified got = identify_at(finding.resource, timeout);
    finding.identity = got.identity;
    finding.failure = got.failure;
}

}  // namespace benchrig::discovery
