/*
 * Turns the result of a discovery run into text: bench_text gives a bench file, run_report an
 * account of the probes. instruments_of does the deciding first, folding findings into
 * instruments, ordering the routes of each and settling addresses and names; bench_text then
 * prints from that list, the chain and the ports, and embeds the run report as comments.
 * Instruments hold pointers into the Discovered they were made from, so that object has to outlive
 * them.
 */
#include "bench_writer.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <sstream>

#include "text/escaped_text.hpp"
#include "text/hex_text.hpp"

namespace benchrig::discovery {

namespace {

// The range from which free addresses are handed out, both ends included. An address 0 that a bus
// gives is kept, but 0 is not handed to an instrument that lacks one.
constexpr int lowest_address = 1, highest_address = 30;

std::string quoted(std::string_view text) { return "\"" + escaped(text) + "\""; }

// How directly a resource reaches its instrument: its own socket first,
// then its own VXI-11 device, then a gateway's, then a controller's.
int directness(const Finding& f) {
    // Lower is better. This test comes first, so a resource ending in ::SOCKET ranks 0 whatever
    // kind of probe found it.
    if (f.resource.ends_with("::SOCKET")) return 0;
    if (f.kind == "usbtmc" || f.kind == "serial") return 1;
    // Tested before the resource text, so a finding made through a controller ranks 3 even if its
    // resource contains ::gpib.
    if (f.kind == "prologix" || f.kind == "linux-gpib") return 3;
    if (f.resource.find("::gpib") != std::string::npos) return 2;
    return 1;
}

// One instrument: the places it answered at, the most direct first.
struct Instrument {
    // Not empty once built: instruments_of creates each instrument with its first finding, so
    // routes.front() needs no check. The pointers own nothing.
    std::vector<const Finding*> routes{};
    // Still empty after instruments_of only when no address was free; bench_text then lists the
    // instrument as not placed.
    std::optional<int> address{};
    std::string name{};
};

// The model field of an identity, as a name: "Benchrig,PS-3005,..." is
// ps_3005.
std::string name_from(const std::string& identity) {
    std::string field = identity;
    const std::size_t first = identity.find(',');
    if (first != std::string::npos) {
        const std::size_t second = identity.find(',', first + 1);
        // For "Benchrig,PS-3005,12,1.0" the commas are at 8 and 16, so 7 characters from 9 are
        // taken: "PS-3005". With one comma the rest of the text is the field, with none the whole
        // identity is.
        field = identity.substr(
            first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    }
    std::string name;
    // The byte is unsigned because isalnum and tolower are undefined for negative values. A run of
    // other characters gives one underscore and a leading run gives none: " DMM (6.5)" becomes
    // dmm_6_5.
    for (const unsigned char c : field) {
        if (std::isalnum(c))
            name.push_back(static_cast<char>(std::tolower(c)));
        else if (!name.empty() && name.back() != '_')
            name.push_back('_');
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    // An empty field, or one of punctuation alone, leaves nothing to name the instrument by.
    return name.empty() ? "instrument" : name;
}

// The findings with an identity as instruments: one instrument for each
// identity, unless two places give it different GPIB addresses (two of a
// kind with one serial number on one bus).
std::vector<Instrument> instruments_of(const Discovered& found) {
    std::vector<Instrument> out;
    for (const Finding& f : found.findings) {
        if (!f.reachable || f.identity.empty()) continue;
        // A missing address on either side counts as a match, and the first match wins: with the
        // same identity already at 5 and at 7, a finding without an address joins the one at 5.
        auto same = std::find_if(out.begin(), out.end(), [&](const Instrument& i) {
            return i.routes.front()->identity == f.identity &&
                   (!i.address || !f.address || *i.address == *f.address);
        });
        if (same == out.end()) {
            out.push_back({{&f}, f.address, {}});
            continue;
        }
        same->routes.push_back(&f);
        // An address learned from a later route counts from here on, so a further finding with the
        // same identity but another address starts a new instrument.
        if (!same->address) same->address = f.address;
    }
    // The bench's addresses are one space across the buses: an address a
    // bus gives that another instrument already has is given up for a free
    // one (the resource keeps the bus's own).
    std::set<int> taken;
    // All addresses given by a bus are claimed before a free one is handed out; otherwise an
    // instrument without one could take an address that a later instrument really has. Of two at
    // 5, the one found first keeps it.
    for (Instrument& i : out) {
        if (i.address && !taken.insert(*i.address).second) i.address.reset();
    }
    // Only moves upward, which is enough because addresses are never removed from `taken` after
    // this point.
    int next = lowest_address;
    std::set<std::string> names;
    for (Instrument& i : out) {
        // Stable, so routes that are equally direct stay in the order in which they were found.
        std::stable_sort(i.routes.begin(), i.routes.end(), [](const Finding* a, const Finding* b) {
            return directness(*a) < directness(*b);
        });
        if (!i.address) {
            while (next <= highest_address && taken.count(next)) ++next;
            if (next <= highest_address) {
                i.address = next;
                taken.insert(next);
            }
        }
        const std::string base = name_from(i.routes.front()->identity);
        i.name = base;
        // Names must differ within the bench: three instruments of model ps_3005 become ps_3005,
        // ps_3005_2 and ps_3005_3. The numbers follow the order of finding, since the sort by
        // address comes later.
        for (int n = 2; names.count(i.name); ++n) i.name = base + "_" + std::to_string(n);
        names.insert(i.name);
    }
    // In the order of their addresses, as a bus lists them; one left
    // without an address last.
    std::stable_sort(out.begin(), out.end(), [](const Instrument& a, const Instrument& b) {
        // An instrument without an address compares as 31, past the highest address handed out.
        return a.address.value_or(highest_address + 1) < b.address.value_or(highest_address + 1);
    });
    return out;
}

// Two decimals, whatever the length: 1020 ms gives "1.02 s" and 4000 ms gives "4.00 s".
std::string seconds(std::chrono::milliseconds ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(ms.count()) / 1000.0);
    return text;
}

void comment_lines(std::ostream& out, const std::string& indent, const std::string& text) {
    // The text may come from a device or the command line. A raw line break in it would end the
    // comment and leave the rest to be read as bench content, hence the escaping.
    out << indent << "# " << escaped(text, Escapes::line) << "\n";
}

// A JTAG back end as a bench file's `backends` writes it, under `key` (no
// JTAG back end takes a list of mappings).
void backend_lines(std::ostream& out, std::string_view key, const BackendChoice& choice) {
    // Without settings the name alone follows the key; with them the entry becomes a mapping that
    // has the name as its first member.
    if (choice.settings.values.empty()) {
        out << "  " << key << ": " << choice.name << "\n";
        return;
    }
    out << "  " << key << ":\n    name: " << choice.name << "\n";
    for (const auto& [setting, value] : choice.settings.values) {
        // A value holds one type at a time, so at most one of the tests below adds text after the
        // colon.
        out << "    " << setting << ":";
        if (const auto* text = std::get_if<std::string>(&value)) out << " " << quoted(*text);
        if (const auto* number = std::get_if<long long>(&value)) out << " " << *number;
        if (const auto* flag = std::get_if<bool>(&value)) out << (*flag ? " true" : " false");
        if (const auto* texts = std::get_if<std::vector<std::string>>(&value)) {
            // Written out so that an empty list differs from a setting with no value.
            if (texts->empty()) out << " []";
            for (const std::string& text : *texts) out << "\n      - " << quoted(text);
        }
        out << "\n";
    }
}

}  // namespace

std::string run_report(const Discovered& found) {
    std::ostringstream out;
    // The longest kind sets the column, so the padding below cannot go negative. With "usbtmc" as
    // the longest, "vxi11" gets one space of padding before the two that separate the columns.
    std::size_t width = 0;
    for (const KindRun& r : found.runs) width = std::max(width, r.kind.size());
    for (const KindRun& r : found.runs) {
        out << r.kind << std::string(width - r.kind.size(), ' ') << "  ";
        if (!r.ran) {
            out << "not run (" << r.skipped_because << ")\n";
            continue;
        }
        out << seconds(r.took) << " of " << seconds(std::chrono::milliseconds(r.deadline_ms));
        if (!r.deadline_per.empty()) out << " a " << r.deadline_per;
        out << ": " << r.summary << "\n";
        for (const std::string& note : r.notes)
            out << std::string(width + 2, ' ') << escaped(note, Escapes::line) << "\n";
    }
    return out.str();
}

std::string bench_text(const Discovered& found, const std::string& command) {
    const std::vector<Instrument> instruments = instruments_of(found);
    std::ostringstream out;
    out << "# The bench benchrig-bench --discover found, written by:\n";
    comment_lines(out, "", "  " + command);
    out << "# Each instrument is placed where it answered *IDN? most directly, its reply its\n"
           "# identity (checked at first contact), the other places it answered at noted.\n"
           "# Without the backends section it runs on the simulation, each instrument\n"
           "# answering *IDN? (give it its commands: docs/bench-files.md).\n"
           "# The probes, each within its deadline:\n";
    // The report has several lines, and each needs its own comment sign to stay out of the bench's
    // content.
    std::istringstream report(run_report(found));
    for (std::string line; std::getline(report, line);) comment_lines(out, "", "  " + line);
    out << "version: 1\n";

    std::vector<std::string> interfaces;
    for (const Instrument& i : instruments) {
        // Only the most direct route counts here, as it is the one written as the instrument's
        // resource. An interface used by several instruments is listed once.
        const Finding& f = *i.routes.front();
        if (i.address && !f.interface.empty() &&
            std::find(interfaces.begin(), interfaces.end(), f.interface) == interfaces.end())
            interfaces.push_back(f.interface);
    }
    const bool placed = std::any_of(instruments.begin(), instruments.end(),
                                    [](const Instrument& i) { return i.address.has_value(); });
    // Null unless the detected chain can be the bench's own; a chain that cannot is written as
    // comments at the end.
    const FoundChain* chain = found.chain && found.chain->runs ? &*found.chain : nullptr;
    const bool chain_backend = chain && chain->backend.name != simulation_backend;
    // The section is left out when it would have no entry. A chain on the simulation does not call
    // for one by itself.
    if (placed || !found.ports.empty() || chain_backend) {
        out << "backends:\n";
        if (placed && interfaces.empty() && found.gpib_settings.empty())
            out << "  gpib: resources\n";
        else if (placed) {
            out << "  gpib:\n    name: resources\n";
            if (!interfaces.empty()) out << "    interfaces:\n";
            for (const std::string& interface : interfaces) {
                std::string said = interface.starts_with("PRLGX-")
                                       ? "the Prologix controller named on the command line"
                                       : "the linux-gpib board named on the command line";
                for (const auto& c : found.serial_controllers) {
                    // Compared from the first "::" on, so the prefix before it may differ. A match
                    // replaces the general remark with the version the controller gave.
                    if (interface.find(c.interface.substr(c.interface.find("::"))) !=
                        std::string::npos)
                        said = "the Prologix controller found on its serial line: " + c.version;
                }
                out << "      - " << quoted(interface) << "   # " << escaped(said, Escapes::line)
                    << "\n";
            }
            for (const auto& [key, value] : found.gpib_settings)
                out << "    " << key << ": " << quoted(value) << "\n";
        }
        if (chain_backend) {
            comment_lines(out, "  ", "the adapter " + chain->adapter + " names");
            backend_lines(out, "jtag", chain->backend);
        }
        if (!found.ports.empty()) out << "  parallel_ports: ppdev\n";
    }
    if (placed) {
        out << "instruments:\n";
        for (const Instrument& i : instruments) {
            if (!i.address) continue;
            const Finding& f = *i.routes.front();
            comment_lines(out, "  ", "found by " + f.kind + ": " + f.where);
            // Route 0 is the one written as the entry itself; the others are only noted.
            for (std::size_t r = 1; r < i.routes.size(); ++r) {
                comment_lines(out, "  ",
                              "also at " + i.routes[r]->resource + " (" + i.routes[r]->kind + ": " +
                                  i.routes[r]->where + ")");
            }
            out << "  - name: " << i.name << "\n"
                << "    address: " << *i.address << "\n"
                << "    identity: " << quoted(f.identity) << "\n"
                << (f.device ? "    device: " : "    resource: ") << quoted(f.resource) << "\n";
        }
    }
    if (chain) out << chain->text;
    if (!found.ports.empty()) {
        out << "parallel_ports:\n";
        for (const FoundPort& p : found.ports) {
            comment_lines(out, "  ", "listed in " + p.where);
            out << "  - {address: " << hex_text(p.base, 3) << ", device: " << p.device << "}\n";
        }
    }
    // What cannot be placed: instruments past address 30, places that gave
    // no identity, services not reachable yet.
    std::vector<std::string> unplaced;
    for (const Instrument& i : instruments) {
        if (!i.address)
            unplaced.push_back(i.routes.front()->resource + ": " + i.routes.front()->identity +
                               " (no GPIB address left for it)");
    }
    for (const Finding& f : found.findings) {
        // The same condition by which instruments_of passes over a finding, so what is left out
        // there is accounted for here.
        if (!f.reachable || f.identity.empty())
            unplaced.push_back(f.resource + " (" + f.kind + ": " + f.where + "): " + f.failure);
    }
    if (!unplaced.empty()) {
        out << "# Found and not placed:\n";
        for (const std::string& u : unplaced) comment_lines(out, "", "  " + u);
    }
    // A chain that cannot be the bench's: what detection printed of it.
    if (found.chain && !found.chain->runs) {
        out << "# The chain behind the adapter " << escaped(found.chain->adapter, Escapes::line)
            << " names, not placed:\n";
        // Each line is turned into a comment, so none of this chain is loaded. A line that is a
        // comment already just gets a second sign.
        std::istringstream lines(found.chain->text);
        for (std::string line; std::getline(lines, line);)
            out << (line.starts_with("#") ? "#" : "# ") << line << "\n";
    }
    return out.str();
}

}  // namespace benchrig::discovery
