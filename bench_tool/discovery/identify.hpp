// Asking what is found for its *IDN?, through the instrument library's own
// GPIB back end of real instruments (the resources back end, each transport
// with its own code), so that a bench file that places an instrument where
// discovery found it reaches it the same way.
#ifndef BENCHRIG_BENCH_TOOL_DISCOVERY_IDENTIFY_HPP
#define BENCHRIG_BENCH_TOOL_DISCOVERY_IDENTIFY_HPP

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench.hpp"
#include "model/backend_settings.hpp"
#include "os/deadline.hpp"

namespace benchrig::discovery {

struct Identified {
    std::string identity{};  // the *IDN? reply, without its terminator; empty: none
    std::string failure{};   // why none came
};

// A bench whose GPIB family is the resources back end with an instrument at
// each of `placed` (address, resource) and the Prologix controllers
// `interfaces`, each asked *IDN? on its own.
class ProbeBus {
  public:
    // `settings`: more of the back end's settings; `devices`: each of
    // `placed` is a device file, the instrument's `device`, not a resource.
    ProbeBus(const std::vector<std::pair<int, std::string>>& placed,
             const std::vector<std::string>& interfaces, int connect_timeout_ms,
             const BackendSettings& settings = {}, bool devices = false);
    // Why the bench could not be built (a resource string that is none);
    // empty when it was.
    const std::string& fault() const { return fault_; }
    Identified identify(int address, int timeout_ms);

  private:
    std::optional<Bench> bench_{};
    std::string fault_{};
};

// The instrument at `resource`, asked once, at address 1 of a bench of its own.
Identified identify_at(const std::string& resource, int timeout_ms);

struct Finding;
struct Options;

// `finding` asked *IDN? at its resource, within the identity timeout and
// what is left of `deadline`; its identity or its failure set.
void identify_finding(Finding& finding, const Options& options, Deadline deadline);

struct Discovered;
struct KindRun;

// What an address scan scans, for its notes and its findings.
struct ScanOf {
    std::string target{};         // "PRLGX-TCPIP::host::INTFC", "198.18.0.1"
    std::string address_label{};  // what comes before an address in a note: "address "
    std::string where{};          // the findings' comment: "the scan of controller ..."
    std::string interface {};     // the interface the findings are behind, if any
};

// Each of `placed` (address, resource) on `bus` asked *IDN?, each within
// the scan timeout and `run`'s deadline for the scan, which starts now;
// each that answers a finding of `run`'s kind, and a note when none does.
// Gives how many answered.
std::size_t scan_addresses(ProbeBus& bus, const std::vector<std::pair<int, std::string>>& placed,
                           const ScanOf& scan, const Options& options, Discovered& found,
                           KindRun& run);

// What is left of `deadline` for one question of at most `timeout_ms`; 0
// once it has passed.
int bounded_timeout(int timeout_ms, Deadline deadline);

// While it lives, the library's fault lines are kept for identify() rather
// than printed: discovery tries places where nothing may answer.
class QuietFaults {
  public:
    QuietFaults();
    ~QuietFaults();
    QuietFaults(const QuietFaults&) = delete;
    QuietFaults& operator=(const QuietFaults&) = delete;
};

}  // namespace benchrig::discovery

#endif
