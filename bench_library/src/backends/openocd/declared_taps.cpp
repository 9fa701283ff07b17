#include "backends/openocd/declared_taps.hpp"

#include <algorithm>
#include <charconv>

#include "model/chain_reading.hpp"
#include "text/hex_text.hpp"

namespace benchrig::openocd {

namespace {

// Bits 28 to 31 of an IDCODE: the part's version, which -ignore-version
// leaves out (scan_chain shows it as a '*').
constexpr std::uint32_t version_mask = 0xF0000000u;

std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> words;
    while (true) {
        const auto start = line.find_first_not_of(" \t\r");
        if (start == std::string_view::npos) return words;
        line.remove_prefix(start);
        const std::string_view word = line.substr(0, line.find_first_of(" \t\r"));
        words.push_back(word);
        line.remove_prefix(word.size());
    }
}

// "0x1f", or "0x*1024587" with the version left out.
std::optional<std::uint32_t> hex_of(std::string_view word, bool* any_version = nullptr) {
    if (!word.starts_with("0x")) return std::nullopt;
    std::string digits(word.substr(2));
    if (any_version) *any_version = !digits.empty() && digits.front() == '*';
    if (!digits.empty() && digits.front() == '*') digits.front() = '0';
    std::uint32_t value = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

std::optional<int> number_of(std::string_view word) {
    int value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
    return value;
}

bool expects(const DeclaredTap& tap, std::uint32_t idcode) {
    const std::uint32_t mask = tap.ignore_version ? ~version_mask : ~0u;
    return std::any_of(tap.expected_ids.begin(), tap.expected_ids.end(),
                       [&](std::uint32_t id) { return ((id ^ idcode) & mask) == 0; });
}

// What `tap` says otherwise than the bench file's `device`, each with "; "
// before it.
std::string differences(const DeclaredTap& tap, const JtagDeviceModel& device) {
    std::string text;
    const std::string where = " where the bench file's " + device.name;
    if (tap.ir_length != device.ir_length)
        text += "; TAP " + tap.name + " has -irlen " + std::to_string(tap.ir_length) + where +
                " has ir_length " + std::to_string(device.ir_length);
    if (!tap.expected_ids.empty() && (!device.idcode || !expects(tap, *device.idcode))) {
        std::string ids;
        for (const std::uint32_t id : tap.expected_ids)
            ids += (ids.empty() ? "" : " or ") + hex_text(id, 8);
        text += "; TAP " + tap.name + " expects IDCODE " + ids +
                (tap.ignore_version ? " in any version" : "") + where +
                (device.idcode ? " has " + hex_text(*device.idcode, 8)
                               : " has none (reset selects BYPASS)");
    }
    if (tap.ir_length == device.ir_length) {
        const std::string pattern = capture_pattern(device);
        for (std::size_t bit = 0; bit < pattern.size() && bit < 32; ++bit) {
            const char given = pattern[pattern.size() - 1 - bit];
            const char declared = ((tap.ir_capture >> bit) & 1u) != 0 ? '1' : '0';
            if (((tap.ir_mask >> bit) & 1u) == 0 || given == 'X' || given == declared) continue;
            text += "; TAP " + tap.name + " expects its IR to capture " +
                    hex_text(tap.ir_capture, 2) + " under mask " + hex_text(tap.ir_mask, 2) +
                    where + " captures " + pattern;
            break;
        }
    }
    return text;
}

// The differences of every TAP from the device it stands for, OpenOCD's
// first TAP for the device at the TDO end, or, with `reversed`, at the TDI end.
std::string all_differences(const JtagModel& model, const std::vector<DeclaredTap>& taps,
                            bool reversed) {
    std::string text;
    const std::size_t count = taps.size();
    for (std::size_t i = 0; i < count; ++i)
        text += differences(taps[i], model.chain[reversed ? i : count - 1 - i]);
    return text;
}

}  // namespace

std::vector<DeclaredTap> taps_in_scan_chain(std::string_view table) {
    std::vector<DeclaredTap> taps;
    while (!table.empty()) {
        const auto end = table.find('\n');
        const std::vector<std::string_view> words = words_of(table.substr(0, end));
        table.remove_prefix(end == std::string_view::npos ? table.size() : end + 1);
        // A TAP's further expected IDCODEs stand on lines of their own.
        if (words.size() == 1 && !taps.empty()) {
            if (const auto id = hex_of(words[0])) taps.back().expected_ids.push_back(*id);
            continue;
        }
        // " 0 stm32f1x.cpu  Y  0x00000000 0x3ba00477  4 0x01  0x0f"
        if (words.size() != 8 || !number_of(words[0]) || (words[2] != "Y" && words[2] != "n"))
            continue;
        DeclaredTap tap{.name = std::string(words[1]), .enabled = words[2] == "Y"};
        const auto expected = hex_of(words[4], &tap.ignore_version);
        const auto length = number_of(words[5]);
        const auto capture = hex_of(words[6]);
        const auto mask = hex_of(words[7]);
        if (!expected || !length || !capture || !mask) continue;
        tap.ir_length = *length;
        tap.ir_capture = *capture;
        tap.ir_mask = *mask;
        // No IDCODE is 0 (its bit 0 is 1): scan_chain's 0 is "none expected".
        if (*expected != 0) tap.expected_ids.push_back(*expected);
        taps.push_back(std::move(tap));
    }
    return taps;
}

std::optional<std::string> declared_taps_mismatch(const JtagModel& model,
                                                  const std::vector<DeclaredTap>& taps) {
    const std::string heading =
        "the TAPs OpenOCD's config declares do not match the bench "
        "file's chain: ";
    if (taps.size() != model.chain.size()) {
        std::string declared, listed;
        for (const DeclaredTap& tap : taps) declared += (declared.empty() ? "" : ", ") + tap.name;
        for (const JtagDeviceModel& device : model.chain)
            listed += (listed.empty() ? "" : ", ") + device.name;
        return heading + "it declares " + std::to_string(taps.size()) +
               " TAPs (TDO end first: " + declared + ") where the bench file's chain has " +
               std::to_string(model.chain.size()) + " devices (TDI end first: " + listed + ")";
    }
    const std::string found = all_differences(model, taps, false);
    if (found.empty()) return std::nullopt;
    if (taps.size() > 1 && all_differences(model, taps, true).empty())
        return heading +
               "it declares them TDI end first, and OpenOCD takes the first TAP declared to be "
               "the one nearest TDO: declare them the other way round";
    return heading + found.substr(2);
}

}  // namespace benchrig::openocd
