// Chain detection: what a chain nothing is known of shows to a few scans,
// read as IEEE 1149.1 lays a chain out (chain_reading.hpp). After
// Test-Logic-Reset the data path holds each device's IDCODE (32 bits, bit 0
// a 1) or the bypass bit (a 0) of a device without one; each instruction
// register captures a pattern ending in 01; all ones in every instruction
// register select BYPASS, one bit per device. So one run reads the IDCODEs,
// and a second fills the instruction path with 0s and then 1s, whose length
// shows where the 1s come out, and then the data path, now of bypass bits,
// likewise, which counts the devices. Where the devices' registers meet in
// the instruction path follows from their captures, each ending in 01,
// when only one way to split it fits; the BSDL files matched to the
// devices by their IDCODEs, with their IR lengths and captures, pick among
// several.
#ifndef BENCHRIG_MODEL_CHAIN_DETECTION_HPP
#define BENCHRIG_MODEL_CHAIN_DETECTION_HPP

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/jtag_model.hpp"

namespace benchrig {

// The most devices detection reads on a chain.
inline constexpr std::size_t max_detected_devices = 64;

// One scan of detection: scan text, the last character shifted in first.
struct ProbeScan {
    ScanPath path = ScanPath::data;
    std::string bits{};
};

// The first run, from Test-Logic-Reset: the data path with ones shifted in
// behind, room for `devices` IDCODEs (the ones that come out behind them
// end the chain).
std::vector<ProbeScan> idcode_probe(std::size_t devices);

// The second run, from Test-Logic-Reset: the instruction path filled with
// 0s and then 1s, room for `devices` registers of the longest IR, then the
// data path, every device now in BYPASS, filled likewise.
std::vector<ProbeScan> path_probe(std::size_t devices);

// What the runs read: their scans' scan-outs.
struct ProbeReads {
    std::string idcodes{};      // the first run's
    std::string instruction{};  // the second run's, its instruction scan
    std::string bypass{};       // and its data scan
};

struct DetectedDevice {
    std::optional<std::uint32_t> idcode{};  // none: its bypass bit read after reset
    // The IR lengths the capture lets it have, shortest first: one when known.
    std::vector<int> ir_lengths{};
    // What its instruction register captured (scan text), when the
    // capture splits one way only.
    std::string capture{};
};

struct DetectedChain {
    std::vector<DetectedDevice> devices{};  // from the TDI end to the TDO end
    std::size_t ir_length = 0;              // the instruction path's bits
    std::string capture{};                  // what the whole path captured, scan text
    // The ways the capture splits into the devices' registers, each the
    // devices' IR lengths from the TDI end: the first few of `way_count`.
    std::vector<std::vector<int>> ways{};
    std::size_t way_count = 0;  // at most most_ways_counted
    // Whether a way fits the IR lengths and captures of the devices' BSDL
    // files; when none does, `ways` leave the files out.
    bool fits_bsdl = true;
    // Why the chain could not be read (TDO stuck, counts that disagree);
    // empty when it was.
    std::string fault{};

    // The chain read, its registers split one way: it can become a bench's.
    bool known() const { return fault.empty() && way_count == 1 && fits_bsdl; }
};

inline constexpr std::size_t most_ways_listed = 8;
inline constexpr std::size_t most_ways_counted = 1000000;

// The devices, and the instruction path's length and capture, that `reads`
// show; or the fault that stops them being read.
DetectedChain read_chain(const ProbeReads& reads);

// The BSDL descriptions a device may be: for each device of the chain
// (TDI end first), those whose IDCODE pattern its IDCODE matches.
using DeviceCandidates = std::vector<std::vector<const JtagDeviceModel*>>;

// Splits `chain`'s instruction path into its devices' registers: each at
// least 2 bits and at most the longest IR, its capture ending in 01, and,
// for a device with candidates, as long as one of them with a capture that
// fits that one's pattern.
void split_instruction_path(DetectedChain& chain, const DeviceCandidates& candidates);

// Whether `idcode` is among the IDCODEs `device` (read from a BSDL file)
// may have: its IDCODE pattern, X bits any, or its IDCODE.
bool matches_idcode(const JtagDeviceModel& device, std::uint32_t idcode);

// The chain found, as a bench's: each device `described` gives (one per
// device, null for none) as its file describes it with the IDCODE read,
// named by its entity, and each other known by its IR length and IDCODE
// alone, named "device" and its place from the TDI end (0 first); a name
// several devices would have gets each one's place after it. The chain must
// be known().
JtagModel detected_model(const DetectedChain& chain,
                         const std::vector<const JtagDeviceModel*>& described);

// "4", or "2 or 4": a device's IR lengths ("unknown" for none).
std::string lengths_text(const std::vector<int>& lengths);

// Why a chain read is not known(): its fault, or how its instruction path
// splits into its devices' registers (in no way, several, or none that its
// BSDL files allow).
std::string why_unknown(const DetectedChain& chain);

}  // namespace benchrig

#endif
