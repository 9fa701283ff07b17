// Reads a device's BSDL file (IEEE 1149.1's Boundary Scan Description
// Language) into the chain device model: the language as 1149.1's editions
// define it (the packages STD_1149_1_1990 to STD_1149_1_2013), and beside
// it the 1149.1 behaviour of files of STD_1149_6_2003 (AC pins, as the
// 1149.1 cells they stand for) and STD_1532_2001/2002 (devices configured
// in the system). What the
// reader does not read is a fault with its line, never passed over in
// silence: a construct outside that, an attribute that is neither the
// packages' nor declared by the file itself, a name that refers to nothing.
#ifndef BENCHRIG_BSDL_BSDL_READER_HPP
#define BENCHRIG_BSDL_BSDL_READER_HPP

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/jtag_model.hpp"

namespace benchrig {

struct BsdlFault {
    int line = 0;       // 1-based, in the BSDL file
    std::string key{};  // where in the file: an attribute's name, "port", "entity"; may be empty
    std::string message{};
};

struct ReadBsdl {
    // The device without its name, which is the bench's; set exactly when
    // `faults` and `package_fault` are empty.
    std::optional<JtagDeviceModel> device{};
    std::vector<BsdlFault> faults{};
    // Why the package asked for cannot be had, said of the file ("has no
    // pin map R (it has P, Q)"): a fault of whoever asked, at their key.
    std::string package_fault{};
    // The line each part of the model was read from, by its path below the
    // device as a bench file writes it: "ir_length", "instructions[2]",
    // "boundary[17]".
    std::vector<std::pair<std::string, int>> lines{};
};

// Reads `text`; never throws. The device's `bsdl` gets the entity's and the
// pin map's names; its file is the caller's to fill in. `package` names the
// pin map the device's pins are numbered from, where the file's generic
// (PHYSICAL_PIN_MAP) lets it be chosen; empty: the generic's default, or
// the file's only pin map.
ReadBsdl read_bsdl(std::string_view text, std::string_view package = {});

// The longest BSDL file read, in bytes: several times the largest files
// makers ship, so that a wrong path (a disk image, a log) is refused early.
inline constexpr std::size_t max_bsdl_file_size = 16u << 20;

}  // namespace benchrig

#endif
