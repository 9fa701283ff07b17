// A chain detection found (assembly/chain_detection.hpp), written as a
// bench file writes a chain: the `jtag` section a user pastes into the file
// in place of `chain: detect`, after comment lines that say how the chain
// was read (through which back end, in how long) and each device found
// (its place from the TDI end, its IDCODE, its IR length, the BSDL file
// matched), so that the whole text is YAML.
#ifndef BENCHRIG_BENCH_FILE_DETECTED_CHAIN_TEXT_HPP
#define BENCHRIG_BENCH_FILE_DETECTED_CHAIN_TEXT_HPP

#include <string>

#include "assembly/chain_detection.hpp"

namespace benchrig {

// The comment lines and, for a chain that was read, the section; a device
// whose IR length is not known has its possible lengths in a comment in
// place of its `ir_length`, which the user gives.
std::string detected_chain_text(const ChainDetection& detection);

}  // namespace benchrig

#endif
