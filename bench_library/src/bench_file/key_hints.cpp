#include "bench_file/key_hints.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

namespace benchrig {

namespace {

// A key that users of another instrument tool write, and what it is here:
// the hint is given where `where` is a key of the mapping, so that each
// names the project's key of that very place.
struct ForeignKey {
    std::string_view key;
    std::string_view where;
    std::string_view hint;
};

constexpr std::string_view adapter_speed =
    "OpenOCD's adapter speed goes in commands, \"adapter speed 4000\" (kHz), or a script sets "
    "it with jtag_set_clock(hz)";
constexpr std::string_view gpib_timeout =
    "the GPIB timeout is no key of a bench file: a script sets it with set_gpib_timeout(ms), "
    "2000 ms until set; backends.gpib's connect_timeout_ms bounds connecting to a real one";

constexpr std::string_view serial_terminators =
    "a serial line's terminators are its instrument's own, beside `serial`: PyVISA's "
    "read_termination is output_terminator, its write_termination input_terminator";

constexpr ForeignKey foreign_keys[] = {
    {"read_termination", "output_terminator",
     "PyVISA's read_termination is output_terminator here: what ends each reply the instrument "
     "sends"},
    {"write_termination", "input_terminator",
     "PyVISA's write_termination is input_terminator here: what ends each message written to "
     "the instrument"},
    {"eom", "input_terminator",
     "pyvisa-sim's eom is input_terminator (what ends each message the instrument takes) and "
     "output_terminator (what ends each reply) here"},
    {"read_termination", "baud_rate", serial_terminators},
    {"write_termination", "baud_rate", serial_terminators},
    {"query_delay", "baud_rate",
     "PyVISA's query_delay (in seconds) is query_delay_ms here, in milliseconds"},
    {"q", "command", "pyvisa-sim's q is command here"},
    {"r", "reply", "pyvisa-sim's r is reply here"},
    {"speed", "commands", adapter_speed},
    {"adapter_speed", "commands", adapter_speed},
    {"timeout", "connect_timeout_ms",
     "did you mean 'connect_timeout_ms'? It bounds connecting; each transfer waits at most the "
     "GPIB timeout, which a script sets with set_gpib_timeout(ms)"},
    {"timeout", "address", gpib_timeout},
    {"timeout_ms", "address", gpib_timeout},
};

std::string lowered(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
        return c == '-' ? '_' : static_cast<char>(std::tolower(c));
    });
    return lower;
}

// Edits (a character added, dropped, changed, or two neighbours swapped)
// between `a` and `b`, counted up to `most` + 1: a key far from every
// valid one costs no more than a near one.
std::size_t edits(std::string_view a, std::string_view b, std::size_t most) {
    if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > most) return most + 1;
    std::vector<std::size_t> before(b.size() + 1), last(b.size() + 1), now(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) last[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        now[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            now[j] = std::min({last[j] + 1, now[j - 1] + 1, last[j - 1] + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                now[j] = std::min(now[j], before[j - 2] + 1);
        }
        before.swap(last);
        last.swap(now);
    }
    return std::min(last[b.size()], most + 1);
}

// The words of a key, split at its underscores.
std::vector<std::string_view> words(std::string_view key) {
    std::vector<std::string_view> list;
    while (!key.empty()) {
        const auto cut = key.find('_');
        if (cut != 0) list.push_back(key.substr(0, cut));
        if (cut == std::string_view::npos) break;
        key.remove_prefix(cut + 1);
    }
    return list;
}

// Whether every word of `part` is a word of `whole`, in their order:
// `timeout` of `connect_timeout_ms`, `resource` of `resource_name`.
bool words_within(std::string_view part, std::string_view whole) {
    const auto part_words = words(part), whole_words = words(whole);
    if (part_words.empty() || part_words.size() >= whole_words.size()) return false;
    std::size_t at = 0;
    for (const std::string_view word : whole_words) {
        if (at < part_words.size() && word == part_words[at]) ++at;
    }
    return at == part_words.size();
}

template <typename Keys>
std::string listed(const Keys& keys, std::string_view quote) {
    std::string text;
    for (const auto& key : keys) {
        if (!text.empty()) text += ", ";
        text += std::string(quote) + std::string(key) + std::string(quote);
    }
    return text;
}

// The valid keys the file most likely meant by `key`: the nearest by
// edits, a few for a long key, else those whose words hold its words or
// whose words it holds, sharing the most.
std::vector<std::string_view> near_keys(std::string_view key,
                                        const std::vector<std::string>& valid) {
    const std::string lower = lowered(key);
    const std::size_t most = lower.size() <= 4 ? 1 : lower.size() <= 8 ? 2 : 3;
    std::size_t best = most + 1;
    std::vector<std::string_view> nearest;
    for (const std::string& candidate : valid) {
        const std::size_t distance = edits(lower, candidate, most);
        if (distance < best) {
            best = distance;
            nearest.clear();
        }
        if (distance == best && distance <= most) nearest.push_back(candidate);
    }
    if (!nearest.empty()) return nearest;
    // Of the keys that share words with it, those that share the most.
    std::size_t most_shared = 0;
    for (const std::string& candidate : valid) {
        std::size_t shared = 0;
        if (words_within(lower, candidate))
            shared = lower.size();
        else if (words_within(candidate, lower))
            shared = candidate.size();
        if (shared == 0 || shared < most_shared) continue;
        if (shared > most_shared) nearest.clear();
        most_shared = shared;
        nearest.push_back(candidate);
    }
    return nearest;
}

}  // namespace

std::string unknown_key_message(std::string_view key, const std::vector<std::string>& valid) {
    const auto takes = [&](std::string_view wanted) {
        return std::find(valid.begin(), valid.end(), wanted) != valid.end();
    };
    const std::string lower = lowered(key);
    for (const ForeignKey& foreign : foreign_keys) {
        if (foreign.key == lower && takes(foreign.where))
            return "unknown key (" + std::string(foreign.hint) + ")";
    }
    const auto nearest = near_keys(key, valid);
    if (nearest.size() == 1) return "unknown key (did you mean '" + std::string(nearest[0]) + "'?)";
    if (!nearest.empty()) return "unknown key (did you mean one of " + listed(nearest, "'") + "?)";
    if (valid.empty()) return "unknown key";
    return "unknown key (the keys here: " + listed(valid, "") + ")";
}

}  // namespace benchrig
