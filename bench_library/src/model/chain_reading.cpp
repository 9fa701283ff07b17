#include "model/chain_reading.hpp"

#include <algorithm>

#include "text/hex_text.hpp"

namespace benchrig {

namespace {

using Idcode = std::optional<std::uint32_t>;

constexpr std::size_t idcode_bits = 32;
// How many devices read beyond the bench file's chain are named one by one.
constexpr std::size_t listed_beyond = 3;
// Bits 28 to 31 of an IDCODE: the part's version.
constexpr std::uint32_t version_mask = 0xF0000000u;

std::string idcode_text(const Idcode& idcode) {
    return idcode ? hex_text(*idcode, 8) : "no IDCODE";
}

// The bits of scan text in the order they came out of TDO.
std::string out_order(std::string_view scan_text) { return {scan_text.rbegin(), scan_text.rend()}; }

std::vector<Idcode> expected_idcodes(const JtagModel& model) {
    std::vector<Idcode> expected;
    for (const JtagDeviceModel& device : model.chain) expected.push_back(device.idcode);
    return expected;
}

// "BR-MCU7 reads 0x21024587 (expected 0x14D3716B)", device by device from
// the TDI end, with what the bench file lists beyond the chain read and
// what was read beyond the bench file's chain.
std::string listing(const JtagModel& model, const std::vector<Idcode>& read) {
    std::string text;
    const std::size_t count = std::max(model.chain.size(), read.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (!text.empty()) text += ", ";
        if (i == model.chain.size() + listed_beyond) {
            text += "and " + std::to_string(count - i) + " more";
            break;
        }
        if (i >= model.chain.size()) {
            text += "device " + std::to_string(i + 1) + " reads " + idcode_text(read[i]) +
                    " (beyond the bench file's chain)";
            continue;
        }
        const JtagDeviceModel& device = model.chain[i];
        text += device.name + " reads ";
        if (i >= read.size())
            text += "nothing (expected " + idcode_text(device.idcode) + ")";
        else if (read[i] == device.idcode)
            text += idcode_text(read[i]) + " (as expected)";
        else
            text += idcode_text(read[i]) + " (expected " + idcode_text(device.idcode) + ")";
    }
    return text;
}

// "0x3BA00477" or "one without an IDCODE", for a device the bench file
// does not list.
std::string unlisted(const Idcode& idcode) {
    return idcode ? idcode_text(idcode) : std::string("one without an IDCODE");
}

// Where a device read at `index` (from the TDI end) sits among the bench
// file's devices, when it is one more than those.
std::string place(const JtagModel& model, std::size_t index) {
    if (index == 0) return "at the TDI end, before " + model.chain.front().name;
    if (index >= model.chain.size()) return "at the TDO end, after " + model.chain.back().name;
    return "between " + model.chain[index - 1].name + " and " + model.chain[index].name;
}

// `longer` with its element `skip` left out equals `shorter`.
bool equal_but_one(const std::vector<Idcode>& longer, const std::vector<Idcode>& shorter,
                   std::size_t skip) {
    for (std::size_t i = 0, j = 0; i < longer.size(); ++i) {
        if (i == skip) continue;
        if (longer[i] != shorter[j++]) return false;
    }
    return true;
}

// The devices whose IDCODEs differ, in a chain read as long as the bench
// file's: another version of the same part, or another part.
std::string other_devices(const JtagModel& model, const std::vector<Idcode>& read) {
    std::string text;
    for (std::size_t i = 0; i < read.size(); ++i) {
        const Idcode& expected = model.chain[i].idcode;
        if (read[i] == expected) continue;
        if (!text.empty()) text += "; ";
        const std::string& name = model.chain[i].name;
        if (read[i] && expected && ((*read[i] ^ *expected) & ~version_mask) == 0) {
            text += name + " is another version of its part (version " +
                    std::to_string(*read[i] >> 28) + ", the bench file gives " +
                    std::to_string(*expected >> 28) + ")";
        } else {
            text += "another device than the bench file gives sits at " + name;
        }
    }
    return text;
}

// What the instruction path's capture says about the devices' instruction
// registers, when their IDCODEs read as expected: each register's length
// from its ...01 pattern, device by device from the TDO end.
std::string instruction_lengths(const JtagModel& model, std::string_view capture_read) {
    const std::string read = out_order(capture_read);
    const auto bit = [&](std::size_t i) { return i < read.size() ? read[i] : '1'; };
    std::string text;
    std::size_t at = 0;
    std::size_t total = 0;
    for (auto device = model.chain.rbegin(); device != model.chain.rend(); ++device) {
        const std::string pattern = out_order(capture_pattern(*device));
        total += pattern.size();
        bool fits = true;
        for (std::size_t i = 0; i < pattern.size() && fits; ++i)
            fits = pattern[i] == 'X' || bit(at + i) == pattern[i];
        // The next register's capture, or the ones behind the chain, begins with a 1.
        if (fits && bit(at + pattern.size()) == '1') {
            at += pattern.size();
            continue;
        }
        if (!text.empty()) text += "; ";
        if (bit(at) != '1' || bit(at + 1) != '0') {
            text += device->name + "'s instruction register does not capture ...01 where the " +
                    "bench file has it";
            return text;
        }
        // A register's capture has 0s above its 01, up to where the next
        // register's 1 comes out.
        std::size_t length = 2;
        while (at + length < read.size() && read[at + length] == '0') ++length;
        text += device->name + "'s instruction register reads " + std::to_string(length) +
                " bits long (it captures " + std::string(length - 1, '0') +
                "1), the bench file gives ir_length " + std::to_string(device->ir_length);
        at += length;
    }
    if (text.empty() && read.find('0', at) != std::string::npos)
        text = "the instruction path reads longer than the " + std::to_string(total) +
               " bits the bench file's devices add up to";
    return text;
}

// What a whole chain read, `devices`, looks like against the bench file's:
// empty when it is nothing this can name.
std::string verdict_of(const JtagModel& model, const std::vector<Idcode>& devices,
                       std::optional<std::string_view> capture_read) {
    const std::vector<Idcode> expected = expected_idcodes(model);
    if (devices.size() == expected.size() + 1) {
        for (std::size_t i = 0; i < devices.size(); ++i) {
            if (equal_but_one(devices, expected, i))
                return "a device more than the bench file lists: " + unlisted(devices[i]) + " " +
                       place(model, i);
        }
        return "";
    }
    if (devices.size() + 1 == expected.size()) {
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (equal_but_one(expected, devices, i))
                return "a device less than the bench file lists: " + model.chain[i].name + " (" +
                       idcode_text(expected[i]) + ") is not there";
        }
        return "";
    }
    if (devices.size() != expected.size()) return "";
    if (devices != expected) {
        if (std::equal(devices.begin(), devices.end(), expected.rbegin()))
            return "the devices read in reverse order (jtag.chain lists them from the TDI end "
                   "to the TDO end)";
        return other_devices(model, devices);
    }
    if (!capture_read) return "read again, the IDCODEs are as the bench file gives them";
    const std::string lengths = instruction_lengths(model, *capture_read);
    if (lengths.empty())
        return "read again, the IDCODEs and the instruction captures are as the bench file "
               "gives them";
    return "the IDCODEs are as expected, but " + lengths;
}

}  // namespace

std::string capture_pattern(const JtagDeviceModel& device) {
    if (!device.ir_capture.empty()) return device.ir_capture;
    return std::string(static_cast<std::size_t>(std::max(device.ir_length - 1, 0)), '0') + "1";
}

std::string instruction_capture(const JtagDeviceModel& device) {
    std::string bits = capture_pattern(device);
    std::replace(bits.begin(), bits.end(), 'X', '0');
    return bits;
}

std::string reset_data_path(const JtagModel& model) {
    std::string bits;
    for (const JtagDeviceModel& device : model.chain) {
        if (!device.idcode) {
            bits += '0';
            continue;
        }
        for (std::size_t bit = idcode_bits; bit-- > 0;)
            bits += ((*device.idcode >> bit) & 1u) != 0 ? '1' : '0';
    }
    return bits;
}

IdcodesRead idcodes_in(std::string_view data_read) {
    const std::string read = out_order(data_read);
    IdcodesRead found;
    std::size_t at = 0;
    while (at < read.size()) {
        if (read[at] == '0') {
            found.devices.emplace_back();
            ++at;
            continue;
        }
        if (at + idcode_bits > read.size()) break;
        std::uint32_t idcode = 0;
        for (std::size_t bit = 0; bit < idcode_bits; ++bit)
            if (read[at + bit] == '1') idcode |= 1u << bit;
        if (idcode == 0xFFFFFFFFu) {
            found.ended = true;
            break;
        }
        found.devices.emplace_back(idcode);
        at += idcode_bits;
    }
    std::reverse(found.devices.begin(), found.devices.end());
    return found;
}

std::string describe_chain_mismatch(const JtagModel& model, const IdcodesRead& read,
                                    std::optional<std::string_view> capture_read) {
    const std::vector<Idcode>& devices = read.devices;
    if (devices.empty() && read.ended)
        return "TDO reads all ones after reset: no device answers (no chain, the board "
               "unpowered, or TDO not connected)";
    if (!read.ended && std::none_of(devices.begin(), devices.end(),
                                    [](const Idcode& idcode) { return idcode.has_value(); }))
        return "TDO reads 0 throughout after reset: no IDCODE and no end of the chain "
               "(TDO held low?)";
    // Counts say something only when the chain's end was read.
    std::string verdict = read.ended ? verdict_of(model, devices, capture_read) : "";
    if (verdict.empty())
        verdict = "the chain reads " + std::to_string(devices.size()) + " devices" +
                  (read.ended ? "" : " or more") + ", the bench file lists " +
                  std::to_string(model.chain.size());
    return "after reset, from TDI to TDO, " + listing(model, devices) + ": " + verdict;
}

}  // namespace benchrig
