// The TAPs an OpenOCD config declares (a board's or a target's `jtag
// newtap`), as OpenOCD's scan_chain lists them, checked against the chain
// the bench file describes: the same devices, in OpenOCD's order (the TAP
// nearest TDO first), with the same instruction lengths, captures and
// IDCODEs. The library drives the chain through its own TAP; a config whose
// TAPs say otherwise than the bench file is a fault of one of the two.
#ifndef BENCHRIG_OPENOCD_DECLARED_TAPS_HPP
#define BENCHRIG_OPENOCD_DECLARED_TAPS_HPP

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/jtag_model.hpp"

namespace benchrig::openocd {

struct DeclaredTap {
    std::string name{};  // "stm32f1x.cpu"
    bool enabled = true;
    int ir_length = 0;
    unsigned ir_capture = 1;  // what its IR captures, under ir_mask
    unsigned ir_mask = 3;
    std::vector<std::uint32_t> expected_ids{};  // none: any
    bool ignore_version = false;                // the ids' version bits are not compared
};

// The rows of scan_chain's table, in OpenOCD's order; a row it cannot read
// is left out.
std::vector<DeclaredTap> taps_in_scan_chain(std::string_view table);

// Nothing when `taps` (OpenOCD's order) describe `model`'s chain; else
// what differs, TAP by TAP.
std::optional<std::string> declared_taps_mismatch(const JtagModel& model,
                                                  const std::vector<DeclaredTap>& taps);

}  // namespace benchrig::openocd

#endif
