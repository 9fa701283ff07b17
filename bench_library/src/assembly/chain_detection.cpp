#include "assembly/chain_detection.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "assembly/backend_table.hpp"
#include "assembly/build_bench.hpp"
#include "bench/backend_fault.hpp"
#include "bsdl/bsdl_library.hpp"
#include "model/chain_reading.hpp"

namespace benchrig {

namespace {

using Clock = std::chrono::steady_clock;

// The IDCODEs the first read has room for; a longer chain is read again
// with room for max_detected_devices.
constexpr std::size_t first_read_devices = 8;

// `bench` with its JTAG family alone, its chain `found`: what the model's
// rules and the back end's check judge of the chain found.
ModelFaults faults_of(const BenchModel& bench, const JtagModel& found) {
    BenchModel alone = bench;
    for (BackendChoice& choice : alone.backends) choice.present = false;
    alone.backend(Family::jtag) = bench.backend(Family::jtag);
    alone.port_line_wires.clear();
    alone.jtag = found;
    return check_bench(alone);
}

// The chain found as a bench's, and why it cannot run when it cannot, in
// `detection`.
void take_found(ChainDetection& detection, const BenchModel& bench,
                const std::vector<const JtagDeviceModel*>& described) {
    JtagModel found = detected_model(detection.chain, described);
    // The board of a chain left to detection names its pin device by the
    // name detection gives it; a described chain's board names its own.
    if (bench.jtag.detect) found.board = bench.jtag.board;
    found.bsdl_path = bench.jtag.bsdl_path;
    const ModelFaults faults = faults_of(bench, found);
    detection.model = std::move(found);
    if (faults.empty()) {
        detection.result = BENCHRIG_OK;
        return;
    }
    detection.failure = "the chain found cannot run on " + detection.backend + ": ";
    for (std::size_t i = 0; i < faults.list().size(); ++i)
        detection.failure += (i > 0 ? "; " : "") + faults.list()[i].text();
}

}  // namespace

ChainDetection detect_on(JtagChain& chain, const BenchModel& bench) {
    ChainDetection detection;
    detection.backend = bench.backend(Family::jtag).name;
    detection.result = BENCHRIG_E_UNREACHABLE;
    const Clock::time_point start = Clock::now();
    JtagOutcome outcome;
    const auto probe = [&](const std::vector<ProbeScan>& scans) {
        auto outs = chain.probe(scans, outcome);
        detection.log.insert(detection.log.end(), outcome.log.begin(), outcome.log.end());
        outcome.log.clear();
        if (!outs || outs->size() != scans.size()) {
            detection.failure = outcome.scan_out;
            detection.result = outcome.result < 0 ? outcome.result : BENCHRIG_E_INTERNAL;
            outs.reset();
        }
        return outs;
    };
    ProbeReads reads;
    auto first = probe(idcode_probe(first_read_devices));
    if (!first) return detection;
    reads.idcodes = std::move(first->front());
    // Whatever the chain, this read holds 0s (an IDCODE's, a bypass bit)
    // and 1s (an IDCODE's, those shifted in behind): a read without either
    // is TDO held at 1 or 0, told from it alone.
    const bool held = reads.idcodes.find('0') == std::string::npos ||
                      reads.idcodes.find('1') == std::string::npos;
    IdcodesRead idcodes = idcodes_in(reads.idcodes);
    if (!held && !idcodes.ended && idcodes.devices.size() < max_detected_devices) {
        auto again = probe(idcode_probe(max_detected_devices));
        if (!again) return detection;
        reads.idcodes = std::move(again->front());
        idcodes = idcodes_in(reads.idcodes);
    }
    if (!held) {
        auto paths = probe(path_probe(idcodes.devices.size()));
        if (!paths) return detection;
        reads.instruction = std::move((*paths)[0]);
        reads.bypass = std::move((*paths)[1]);
    }
    detection.read = true;
    detection.chain = read_chain(reads);
    if (!detection.chain.fault.empty()) {
        detection.failure = detection.chain.fault;
        detection.elapsed = Clock::now() - start;
        return detection;
    }

    // The devices' BSDL files, by their IDCODEs.
    const bool identified =
        std::any_of(detection.chain.devices.begin(), detection.chain.devices.end(),
                    [](const DetectedDevice& d) { return d.idcode.has_value(); });
    BsdlLibrary library;
    if (identified && !bench.jtag.bsdl_path.empty())
        library = read_bsdl_library(bench.jtag.bsdl_path);
    detection.library_files = library.files.size();
    detection.library_faults = library.faults;
    for (const LibraryFile& file : library.files) {
        if (!file.device) detection.unread_files.push_back(file.name + ": " + file.fault);
    }
    DeviceCandidates candidates;
    std::vector<const JtagDeviceModel*> described;
    for (const DetectedDevice& device : detection.chain.devices) {
        std::vector<const LibraryFile*> files;
        if (device.idcode) files = library.matching(*device.idcode);
        auto& names = detection.matches.emplace_back();
        auto& models = candidates.emplace_back();
        for (const LibraryFile* file : files) {
            names.push_back(file->name);
            models.push_back(&*file->device);
        }
        described.push_back(files.size() == 1 ? &*files.front()->device : nullptr);
    }
    split_instruction_path(detection.chain, candidates);
    detection.elapsed = Clock::now() - start;
    if (!detection.chain.known()) {
        detection.failure = why_unknown(detection.chain);
        return detection;
    }
    take_found(detection, bench, described);
    return detection;
}

ChainDetection detect_chain(const BenchModel& bench) {
    ChainDetection detection;
    detection.result = BENCHRIG_E_NO_FAMILY;
    if (!bench.has(Family::jtag)) {
        detection.failure = "the bench has no JTAG chain";
        return detection;
    }
    const BackendChoice& choice = bench.backend(Family::jtag);
    detection.backend = choice.name;
    const Backend* row = find_backend(Family::jtag, choice.name);
    if (row == nullptr) {
        detection.failure = "no jtag back end called " + choice.name;
        return detection;
    }
    // The simulation reads the chain it simulates; a real back end is
    // built as for a chain left to detection, so that it checks nothing it
    // was told of the chain.
    BenchModel probing = bench;
    if (!bench.simulated(Family::jtag)) {
        probing.jtag.chain.clear();
        probing.jtag.board = {};
        probing.jtag.detect = true;
    }
    try {
        Bench built;
        BenchAssembly assembly{built};
        row->build(probing, choice.settings, assembly);
        auto locked = built.lock_jtag();
        return detect_on(locked.backend, bench);
    } catch (const std::exception& e) {
        detection.result = BENCHRIG_E_INTERNAL;
        detection.failure = std::string("cannot build the back end: ") + e.what();
        return detection;
    }
}

namespace {

class DetectingChain final : public JtagChain {
  public:
    DetectingChain(std::unique_ptr<JtagChain> chain, const BenchModel& bench)
        : chain_(std::move(chain)), bench_(bench) {}

    JtagOutcome reset() override {
        return after_detection([&] { return chain_->reset(); });
    }
    JtagOutcome set_clock(int clock_hz) override {
        return after_detection([&] { return chain_->set_clock(clock_hz); });
    }
    JtagOutcome scan(ScanPath path, std::string_view bits) override {
        return after_detection([&] { return chain_->scan(path, bits); });
    }
    JtagOutcome set_pin(unsigned int pin, int level) override {
        return after_detection([&] { return chain_->set_pin(pin, level); });
    }
    JtagOutcome prepare_pin_read(unsigned int pin) override {
        return after_detection([&] { return chain_->prepare_pin_read(pin); });
    }
    JtagOutcome read_pin(unsigned int pin) override {
        return after_detection([&] { return chain_->read_pin(pin); });
    }
    std::optional<std::vector<std::string>> probe(std::span<const ProbeScan> scans,
                                                  JtagOutcome& outcome) override {
        return chain_->probe(scans, outcome);
    }
    DrivenWires* driven_wires() override { return chain_->driven_wires(); }
    // A child that builds the chain again detects it again.
    bool keep_after_fork(bool interrupted) noexcept override {
        return chain_->keep_after_fork(interrupted);
    }

  private:
    template <typename Call>
    JtagOutcome after_detection(Call&& call) {
        JtagOutcome detected;
        if (!found_ && !detect(detected)) return detected;
        JtagOutcome outcome = call();
        outcome.log.insert(outcome.log.begin(), detected.log.begin(), detected.log.end());
        return outcome;
    }

    bool detect(JtagOutcome& outcome) {
        ChainDetection detection = detect_on(*chain_, bench_);
        outcome.log = std::move(detection.log);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(detection.elapsed);
        if (!detection.runs()) {
            outcome.result = detection.result;
            outcome.scan_out = "chain detection: " + detection.failure;
            outcome.log.push_back(outcome.scan_out);
            // The back end has said what kept it from reading the chain;
            // what the chain read says is this one's to say.
            if (!detection.read) return false;
            if (detection.failure != reported_) {
                reported_ = detection.failure;
                backend_fault_line(Family::jtag, detection.backend,
                                   "chain detection: " + detection.failure +
                                       "; JTAG calls fail with BENCHRIG_E_UNREACHABLE (-13)");
            }
            return false;
        }
        std::string devices;
        for (const JtagDeviceModel& device : detection.model->chain)
            devices += (devices.empty() ? "" : ", ") + device.name;
        outcome.log.push_back("chain detection: " + std::to_string(detection.model->chain.size()) +
                              " devices through " + detection.backend + " in " +
                              std::to_string(ms.count()) + " ms, from TDI to TDO: " + devices);
        chain_->adopt(*detection.model);
        found_ = true;
        return true;
    }

    std::unique_ptr<JtagChain> chain_;
    BenchModel bench_;
    bool found_ = false;
    std::string reported_;  // the last failure printed, so that a storm prints it once
};

}  // namespace

std::unique_ptr<JtagChain> detecting_chain(std::unique_ptr<JtagChain> chain,
                                           const BenchModel& bench) {
    return std::make_unique<DetectingChain>(std::move(chain), bench);
}

}  // namespace benchrig
