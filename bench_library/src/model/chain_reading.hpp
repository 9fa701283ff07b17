// What a JTAG chain reads, as IEEE 1149.1 lays it out, against the chain a
// bench file describes. After Test-Logic-Reset the data path holds each
// device's IDCODE (32 bits, bit 0 a 1 and first out) or, in a device
// without one, its bypass bit (a 0); at Capture-IR each instruction
// register loads its capture pattern, which ends in 01. Read with ones
// shifted in behind, a chain shows where it ends. Every JTAG back end
// checks a chain by these facts and says what a chain that does not match
// looks like with describe_chain_mismatch; the simulation, built from the
// bench itself, always matches.
#ifndef BENCHRIG_MODEL_CHAIN_READING_HPP
#define BENCHRIG_MODEL_CHAIN_READING_HPP

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/jtag_model.hpp"

namespace benchrig {

// What Capture-IR loads into the device's instruction register, most
// significant bit left: its pattern from BSDL with the X bits (any) it may
// give, or 0...01.
std::string capture_pattern(const JtagDeviceModel& device);

// The same as scan text, X read as 0.
std::string instruction_capture(const JtagDeviceModel& device);

// What the data path holds after Test-Logic-Reset, as scan text: each
// device's IDCODE, a 0 for each device without one.
std::string reset_data_path(const JtagModel& model);

// How many bits beyond the bench's own path a back end reads, ones shifted
// in, to tell a chain that differs: two devices more with their IDCODEs,
// and the end.
inline constexpr std::size_t chain_reading_margin = 96;

// The devices a data path read after Test-Logic-Reset holds.
struct IdcodesRead {
    // From the TDI end to the TDO end; none for a device that reads a
    // single 0, its bypass bit.
    std::vector<std::optional<std::uint32_t>> devices{};
    // The ones shifted in behind came out (32 of them, which no IDCODE
    // is): every device of the chain was read.
    bool ended = false;
};

// The devices in `data_read`, a data path's scan-out after Test-Logic-Reset
// with ones shifted in behind it, as scan text (the first bit out last).
IdcodesRead idcodes_in(std::string_view data_read);

// How a chain that read `read` after Test-Logic-Reset, and `capture_read`
// at Capture-IR (scan text with ones shifted in behind; none when the back
// end cannot read it), differs from `model`'s: each device's IDCODE read
// and expected, in hex, and what that looks like (devices in reverse order,
// a device more or less than the bench file lists, another device or
// version, an instruction register of another length).
std::string describe_chain_mismatch(const JtagModel& model, const IdcodesRead& read,
                                    std::optional<std::string_view> capture_read);

}  // namespace benchrig

#endif
