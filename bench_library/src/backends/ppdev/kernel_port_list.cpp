/*
 * Reads the kernel's parallel ports from a directory tree and answers questions about them.
 * kernel_ports scans the root, keeps the entries whose name and base address both parse, and
 * returns them sorted; the lookup and the text form work on that list alone. active_device reads
 * its file afresh at each call, since a port's holder can change after the list was made.
 */
#include "backends/ppdev/kernel_port_list.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>

#include "text/hex_text.hpp"

namespace benchrig::ppdev {

namespace {

namespace fs = std::filesystem;

// An empty file gives an empty string; nothing means it could not be opened.
std::optional<std::string> file_text(const fs::path& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first decimal number of base-addr.
std::optional<unsigned int> base_of(std::string_view text) {
    // Parsing stops at the first character that is no digit, so "888\t1912\n" gives 888, which is
    // 0x378.
    unsigned long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The value is read into a wider type where the platform has one, so the range is checked
    // before the cast could cut it short.
    if (error != std::errc() || end == text.data() ||
        value > std::numeric_limits<unsigned int>::max())
        return std::nullopt;
    return static_cast<unsigned int>(value);
}

// parport10 after parport9.
std::optional<unsigned long> number_of(std::string_view name) {
    constexpr std::string_view prefix = "parport";
    // Turns away other entries of the directory, such as "default", and a bare "parport".
    if (!name.starts_with(prefix) || name.size() == prefix.size()) return std::nullopt;
    unsigned long number = 0;
    const char* first = name.data() + prefix.size();
    const char* last = name.data() + name.size();
    const auto [end, error] = std::from_chars(first, last, number);
    // The digits must run to the end of the name: "parport1x" is no port.
    if (error != std::errc() || end != last) return std::nullopt;
    return number;
}

}  // namespace

// A root that cannot be opened gives no ports and a `failure`; a readable root without ports
// leaves both empty, so callers can tell the two apart.
KernelPortList kernel_ports(std::string_view root) {
    KernelPortList list;
    std::error_code error;
    fs::directory_iterator entries(fs::path(root), error);
    if (error) {
        // Lower-cased, as the library's messages are.
        list.failure = error.message();
        if (!list.failure.empty() && list.failure[0] >= 'A' && list.failure[0] <= 'Z')
            list.failure[0] = static_cast<char>(list.failure[0] - 'A' + 'a');
        return list;
    }
    std::vector<std::pair<unsigned long, KernelPort>> found;
    for (const fs::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        const auto number = number_of(name);
        if (!number) continue;
        const auto text = file_text(entry.path() / "base-addr");
        const auto base = text ? base_of(*text) : std::nullopt;
        // A port whose base-addr is missing or unreadable is left out without a message.
        if (base) found.push_back({*number, KernelPort{name, *base}});
    }
    // A directory is read in no particular order, and sorting by name would put parport10 before
    // parport9.
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [number, port] : found) list.ports.push_back(std::move(port));
    return list;
}

// Matches the base address exactly, so 0x379 does not find a port at 0x378. The pointer leads into
// `list` and is good only while that list lives unchanged.
const KernelPort* kernel_port_at(const KernelPortList& list, unsigned int base) {
    const auto found = std::find_if(list.ports.begin(), list.ports.end(),
                                    [&](const KernelPort& port) { return port.base == base; });
    return found == list.ports.end() ? nullptr : &*found;
}

std::optional<std::string> active_device(std::string_view root, std::string_view name) {
    auto text = file_text(fs::path(root) / name / "devices" / "active");
    if (!text) return std::nullopt;
    while (!text->empty() && (text->back() == '\n' || text->back() == ' ')) text->pop_back();
    return text;
}

std::string listed_ports_text(const KernelPortList& list) {
    if (list.ports.empty()) return "none";
    std::string text;
    for (const KernelPort& port : list.ports) {
        if (!text.empty()) text += ", ";
        text += hex_text(port.base, 3) + " (" + port.name + ")";
    }
    return text;
}

}  // namespace benchrig::ppdev
