// Chain detection on a bench's JTAG back end: the scans that read a chain
// nothing is known of (model/chain_detection.hpp) through the back end, the
// devices found matched by their IDCODEs to the BSDL files of the bench's
// `bsdl_path` (bsdl/bsdl_library.hpp), and the chain found, as a bench's
// chain when it can be one: what a bench file's `chain: detect` runs on,
// and what benchrig-bench --detect prints.
#ifndef BENCHRIG_ASSEMBLY_CHAIN_DETECTION_HPP
#define BENCHRIG_ASSEMBLY_CHAIN_DETECTION_HPP

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/jtag_chain.hpp"
#include "model/bench_model.hpp"
#include "model/chain_detection.hpp"

namespace benchrig {

struct ChainDetection {
    std::string backend{};  // the back end the chain was read through
    bool read = false;      // the back end's scans ran: `chain` is what they read
    DetectedChain chain{};
    // For each device of `chain`, the BSDL files its IDCODE matches, as a
    // bench file's `bsdl` key names them beside the bench file.
    std::vector<std::vector<std::string>> matches{};
    std::size_t library_files = 0;              // the BSDL files of bsdl_path read
    std::vector<std::string> library_faults{};  // what of bsdl_path could not be read
    std::vector<std::string> unread_files{};    // "NAME: why" of each file that gave no device
    // The chain found as a bench's, when its registers split one way: the
    // devices of `chain`, each from its BSDL file where exactly one
    // matched (with its boundary cells, its IDCODE as read), else known by
    // its IR length and IDCODE alone; the board the bench file gives a
    // chain left to detection (its pin_device), none else.
    std::optional<JtagModel> model{};
    // Why the chain cannot run: the reading's fault, the several ways its
    // registers split, what the rules or the back end say of `model`; or
    // the back end's own failure, with `result` its code. Empty when it
    // runs.
    std::string failure{};
    int result = 0;                                 // BENCHRIG_OK, or a BENCHRIG_E_* code
    std::chrono::steady_clock::duration elapsed{};  // the scans and the reading of them
    std::vector<std::string> log{};                 // debug lines of the back end's scans

    // The chain found can become the bench's.
    bool runs() const { return model && failure.empty(); }
};

// Detects the chain of `bench`'s JTAG family on the back end the bench
// names, as if the bench file left the chain to detection (the simulation
// reads the chain it simulates). Touches the hardware, and gives it up
// when done.
ChainDetection detect_chain(const BenchModel& bench);

// The same on `chain`, a back end built from `bench`, which it leaves
// running.
ChainDetection detect_on(JtagChain& chain, const BenchModel& bench);

// A chain the bench file leaves to detection: `chain`, the back end built
// for it, detects it at its first call (any call but probe), adopts the
// chain found and from then on passes every call to it; until then each
// call fails, detecting again at the next, and a chain found that cannot be
// run is one line on stderr.
std::unique_ptr<JtagChain> detecting_chain(std::unique_ptr<JtagChain> chain,
                                           const BenchModel& bench);

}  // namespace benchrig

#endif
