#include "bench_file/detected_chain_text.hpp"

#include <chrono>

#include "text/escaped_text.hpp"
#include "text/hex_text.hpp"

namespace benchrig {

namespace {

// A YAML double-quoted string, whose escapes are C's.
std::string quoted(std::string_view text) { return "\"" + escaped(text) + "\""; }

std::string idcode_text(const std::optional<std::uint32_t>& idcode) {
    return idcode ? hex_text(*idcode, 8) : std::string("no IDCODE  ");
}

// What the BSDL files say of device `i`, for its line.
std::string files_text(const ChainDetection& detection, std::size_t i) {
    const std::vector<std::string>& files = detection.matches[i];
    if (!detection.chain.devices[i].idcode) return "no IDCODE to match a BSDL file by";
    if (files.empty()) return "no BSDL file matched";
    if (files.size() == 1) return files.front();
    std::string text = std::to_string(files.size()) + " BSDL files match:";
    for (const std::string& file : files) text += " " + file;
    return text;
}

// "0.04 ms", "12 ms": how long the detection took, to a hundredth of a
// millisecond below ten.
std::string took(std::chrono::steady_clock::duration elapsed) {
    const auto hundredths =
        std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() / 10;
    if (hundredths >= 1000) return std::to_string(hundredths / 100) + " ms";
    const std::string fraction = std::to_string(100 + hundredths % 100).substr(1);
    return std::to_string(hundredths / 100) + "." + fraction + " ms";
}

// "# ...": each line of `text` as a comment.
void comment(std::string& out, const std::string& text) { out += "# " + text + "\n"; }

// The section: the devices found, from their BSDL files where one matched.
void section(std::string& out, const ChainDetection& detection) {
    const DetectedChain& chain = detection.chain;
    out += "jtag:\n  chain:\n";
    for (std::size_t i = 0; i < chain.devices.size(); ++i) {
        const DetectedDevice& read = chain.devices[i];
        const JtagDeviceModel* device = detection.model ? &detection.model->chain[i] : nullptr;
        const std::string name = device ? device->name : "device" + std::to_string(i);
        out += "    - name: " + name + "\n";
        if (device && device->bsdl) {
            out += "      bsdl: " + quoted(device->bsdl->file) + "\n";
            // The version bits the file leaves open are the board's.
            if (device->idcode_pattern.find('X') != std::string::npos)
                out += "      idcode: " + hex_text(*device->idcode, 8) + "\n";
            continue;
        }
        if (read.ir_lengths.size() == 1)
            out += "      ir_length: " + std::to_string(read.ir_lengths.front()) + "\n";
        else
            out += "      # ir_length: " + lengths_text(read.ir_lengths) +
                   " (the instruction path splits several ways: give the one it has)\n";
        if (read.idcode) out += "      idcode: " + hex_text(*read.idcode, 8) + "\n";
    }
    if (detection.model && !detection.model->board.pin_device.empty())
        out += "  board:\n    pin_device: " + detection.model->board.pin_device + "\n";
}

}  // namespace

std::string detected_chain_text(const ChainDetection& detection) {
    std::string out;
    const DetectedChain& chain = detection.chain;
    if (!detection.read) {
        comment(out, "the chain through " + detection.backend +
                         " could not be read: " + detection.failure);
        return out;
    }
    if (!chain.fault.empty()) {
        comment(out, "the chain through " + detection.backend + ", read in " +
                         took(detection.elapsed) + ": " + chain.fault);
        return out;
    }
    comment(
        out,
        "the chain through " + detection.backend + ", detected in " + took(detection.elapsed) +
            ": " + std::to_string(chain.devices.size()) +
            (chain.devices.size() == 1 ? " device, " : " devices, ") +
            std::to_string(chain.ir_length) + " instruction bits capturing " + chain.capture +
            (detection.library_files > 0
                 ? ", matched against " + std::to_string(detection.library_files) + " BSDL files"
                 : ""));
    for (const std::string& fault : detection.library_faults) comment(out, "bsdl_path: " + fault);
    // A file that could not be read matches nothing: the first few are named.
    constexpr std::size_t named_unread = 8;
    const std::vector<std::string>& unread = detection.unread_files;
    if (!unread.empty())
        comment(out, "bsdl_path: " + std::to_string(unread.size()) + " of " +
                         std::to_string(detection.library_files) + " files not read:");
    for (std::size_t i = 0; i < unread.size() && i < named_unread; ++i)
        comment(out, "  " + unread[i]);
    if (unread.size() > named_unread)
        comment(out, "  and " + std::to_string(unread.size() - named_unread) + " more");
    comment(out, "from TDI to TDO: place, IDCODE, IR length, BSDL file");
    for (std::size_t i = 0; i < chain.devices.size(); ++i) {
        const DetectedDevice& device = chain.devices[i];
        comment(out, "  " + std::to_string(i) + "  " + idcode_text(device.idcode) + "  IR " +
                         lengths_text(device.ir_lengths) + "  " + files_text(detection, i));
    }
    if (!detection.failure.empty())
        comment(out, "not a chain the library runs: " + detection.failure);
    section(out, detection);
    return out;
}

}  // namespace benchrig
