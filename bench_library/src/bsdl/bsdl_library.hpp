// The BSDL files of folders (a bench file's `bsdl_path`), each read by the
// BSDL reader, for chain detection to match the devices it finds to by
// their IDCODEs: every file of each folder whose name ends in .bsd, .bsdl or
// .bsm (in any case), the folders' own files and not those of folders
// inside them.
#ifndef BENCHRIG_BSDL_BSDL_LIBRARY_HPP
#define BENCHRIG_BSDL_BSDL_LIBRARY_HPP

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/jtag_model.hpp"

namespace benchrig {

struct LibraryFile {
    // As a bench file's `bsdl` key names it beside the bench file: the
    // folder as the bench file writes it, then the file's name.
    std::string name{};
    // The device it describes, its `bsdl` set, its name the entity's;
    // none when it could not be read, or describes no sound device.
    std::optional<JtagDeviceModel> device{};
    std::string fault{};  // then why, in one line
};

struct BsdlLibrary {
    std::vector<LibraryFile> files{};   // folder by folder, each's by name
    std::vector<std::string> faults{};  // a folder that cannot be read, a bound reached
    // The files whose device may have `idcode`, in the library's order.
    std::vector<const LibraryFile*> matching(std::uint32_t idcode) const;
};

// The most files, and bytes, the folders give together: more than makers'
// libraries hold, few enough to read in a moment.
inline constexpr std::size_t max_library_files = 4096;
inline constexpr std::size_t max_library_bytes = std::size_t{256} << 20;

BsdlLibrary read_bsdl_library(std::span<const BsdlFolder> folders);

}  // namespace benchrig

#endif
