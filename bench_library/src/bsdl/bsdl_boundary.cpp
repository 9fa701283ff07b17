// PIN_MAP and its PIN_MAP_STRING constant, BOUNDARY_LENGTH and
// BOUNDARY_REGISTER: the device's pins and its boundary cells.
#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>

#include "bsdl/bsdl_reading.hpp"
#include "model/jtag_lookup.hpp"
#include "model/model_faults.hpp"

namespace benchrig::bsdl {

namespace {

// More cells than any device has; a mistyped length is refused before it
// costs memory.
constexpr long long max_boundary_length = 200000;

// The cells STD_1149_1_2001 defines; the other editions' are among them.
constexpr int last_cell_type = 10;

// The cells STD_1149_6_2003 defines for AC pins. Each cell's function says
// what it is for 1149.1 (an AC_1 output2 drives its pin as a BC_1 would,
// the selectors are internal cells), which is what the simulation runs.
constexpr std::array<std::string_view, 5> ac_cell_types{"AC_1", "AC_2", "AC_7", "AC_SELU",
                                                        "AC_SELX"};

// "IO(3)" for element 3 of port IO, "TDI" for a scalar port: how a port's
// bit is named in the model, and, in capitals, how it is looked up.
std::string bit_name(const Port& port, std::optional<long long> index) {
    // The same spelling is used when the pin map is stored and when a cell looks its pin up, so
    // both sides must build the name here or the lookup misses.
    return index ? port.name + "(" + std::to_string(*index) + ")" : port.name;
}

// A range may be written in either direction, so the bounds are sorted first: for 7 downto 0 the
// test is 0 <= index <= 7, which takes 7 and refuses 8.
bool in_range(const Port& port, long long index) {
    return std::min(port.left, port.right) <= index && index <= std::max(port.left, port.right);
}

std::string range_text(const Port& port) {
    std::string text = "(";
    text += std::to_string(port.left);
    text += port.left <= port.right ? " to " : " downto ";
    text += std::to_string(port.right);
    text += ')';
    return text;
}

// "P, Q": the names of the file's pin maps.
std::string names_of(const std::vector<const Constant*>& maps) {
    std::string names;
    for (const Constant* map : maps) names += (names.empty() ? "" : ", ") + map->name;
    return names;
}

// The pin map constant the PIN_MAP attribute selects. Through the generic
// (PHYSICAL_PIN_MAP), the package the caller asks for, else the generic's
// default, else the file's only one: one file often describes a device in
// several packages, and its default may name none of them ("UNDEFINED").
const Constant* chosen_pin_map(Reading& reading) {
    const Entity& entity = reading.entity();
    std::vector<const Constant*> maps;
    for (const Constant& constant : entity.constants) {
        if (constant.type == "PIN_MAP_STRING") maps.push_back(&constant);
    }
    const auto constant_named = [&](std::string_view name) -> const Constant* {
        for (const Constant* map : maps) {
            if (upper(map->name) == upper(name)) return map;
        }
        return nullptr;
    };
    const std::string_view asked = reading.package_asked();
    const Constant* asked_map = asked.empty() ? nullptr : constant_named(asked);
    if (!asked.empty() && !asked_map) {
        reading.package_fault(
            "has no pin map " + std::string(asked) +
            (maps.empty() ? std::string(" (it has none)") : " (it has " + names_of(maps) + ")"));
        return nullptr;
    }
    const Attribute* attribute = reading.attribute("PIN_MAP");
    if (!attribute) {
        if (!maps.empty())
            reading.fault(maps.front()->line, "PIN_MAP",
                          "a pin map constant, but no PIN_MAP attribute to choose it");
        return nullptr;
    }
    if (attribute->value.kind != Value::Kind::word) return nullptr;  // reported already
    const std::string chosen = attribute->value.text;
    const std::string choose_one =
        ": give the package with `package` beside `bsdl` (one of " + names_of(maps) + ")";
    if (!entity.generic.empty() && upper(chosen) == upper(entity.generic)) {
        if (asked_map) return asked_map;
        if (entity.generic_default) {
            if (const Constant* map = constant_named(entity.generic_default->text)) return map;
        }
        if (maps.size() == 1) return maps.front();
        if (maps.empty()) {
            reading.fault(attribute->line, "PIN_MAP", "no PIN_MAP_STRING constant");
        } else if (entity.generic_default) {
            reading.fault(entity.generic_default->line, "generic",
                          "the generic's default " + entity.generic_default->text +
                              " is none of the file's pin maps" + choose_one);
        } else {
            reading.fault(attribute->line, "PIN_MAP",
                          "several pin maps, and the generic gives no default" + choose_one);
        }
        return nullptr;
    }
    if (const Constant* map = constant_named(chosen)) {
        if (asked_map && asked_map != map) {
            reading.package_fault("has its PIN_MAP fixed to " + map->name +
                                  ", not chosen by its generic: no other package can be chosen");
            return nullptr;
        }
        return map;
    }
    reading.fault(attribute->line, "PIN_MAP",
                  chosen + " is neither the generic " +
                      (entity.generic.empty() ? std::string("(there is none)") : entity.generic) +
                      " nor a PIN_MAP_STRING constant");
    return nullptr;
}

// Notes that package pin `pin` holds the port bit `bit`; one pin holds one.
void held_by(Reading& reading, std::map<std::string, std::string>& holders, const std::string& pin,
             const std::string& bit, int line, const std::string& key) {
    // The first holder stays in the map, so later claims are all reported against it: a pin given
    // to A, B and C yields "A and B", then "A and C". This only reports; the caller has already
    // stored the pin for the bit.
    const auto [first, fresh] = holders.emplace(upper(pin), bit);
    if (!fresh)
        reading.fault(
            line, key,
            "the package pin " + pin + " is given to " + first->second + " and to " + bit);
}

// Each port bit's package pin, by its name in capitals ("IO(3)").
std::map<std::string, std::string> package_pins(Reading& reading, const Constant& map) {
    // Filled entry by entry and returned even after faults: an entry that is refused adds nothing,
    // and a syntax error ends the walk but keeps what was read before it.
    std::map<std::string, std::string> pins;
    std::map<std::string, int> mapped;           // port, in capitals -> line
    std::map<std::string, std::string> holders;  // package pin, in capitals -> its port's bit
    try {
        StringScanner s(map.value);
        while (!s.at_end()) {
            const int line = s.peek().line;
            const std::string name = s.word("a port's name", false);
            s.expect(':', "':' after the port's name");
            std::vector<std::string> list;
            // An opening parenthesis decides whether a comma continues the pin list. In "TDI:5,
            // IO:(1,2)" the comma after 5 is left for the end of the outer loop, while the one
            // after 1 brings in another pin.
            const bool vector = s.skip('(');
            do {
                list.push_back(s.word("a package pin", false));
            } while (vector && s.skip(','));
            if (vector) s.expect(')', "')' after the package pins");
            // The whole entry has been consumed by now, so a fault in any check below leaves the
            // scanner at the next entry and the walk goes on.
            const Port* port = reading.port(name);
            if (!port) {
                reading.fault(line, map.name, "no port " + name + " in the port list");
            } else if (const auto [first, fresh] = mapped.emplace(upper(port->name), line);
                       !fresh) {
                // The port was marked as mapped before its shape and pin count are checked, so a
                // second entry is reported here even if the first was refused.
                reading.fault(line, map.name,
                              "the port " + port->name + " is mapped twice (also at line " +
                                  std::to_string(first->second) + ")");
            } else if (port->vector != vector) {
                reading.fault(
                    line, map.name,
                    port->vector
                        ? "the port " + port->name + " is a vector: its pins go in parentheses"
                        : "the port " + port->name + " is one bit: one pin, without parentheses");
            } else if (!vector) {
                pins.emplace(upper(port->name), list.front());
                held_by(reading, holders, list.front(), port->name, line, map.name);
            } else {
                // Both ends count, so 7 downto 0 is 7 - 0 + 1 = 8 bits. If the number of pins
                // differs, no bit of the port gets a pin, since there is no telling which one is
                // missing.
                const long long width =
                    std::max(port->left, port->right) - std::min(port->left, port->right) + 1;
                if (static_cast<long long>(list.size()) != width) {
                    reading.fault(line, map.name,
                                  "the port " + port->name + range_text(*port) + " has " +
                                      std::to_string(width) + " bits, mapped to " +
                                      std::to_string(list.size()) + " pins");
                } else {
                    // The pins follow the range as written: left index first.
                    const long long step = port->left <= port->right ? 1 : -1;
                    // For IO declared 3 downto 0 and mapped to (10,11,12,13), step is -1: i = 0
                    // gives IO(3) pin 10 and i = 3 gives IO(0) pin 13.
                    for (std::size_t i = 0; i < list.size(); ++i) {
                        const std::string bit =
                            bit_name(*port, port->left + step * static_cast<long long>(i));
                        pins.emplace(upper(bit), list[i]);
                        held_by(reading, holders, list[i], bit, line, map.name);
                    }
                }
            }
            if (!s.skip(',')) break;
        }
        if (!s.at_end()) s.fail("expected ',' between the ports' entries");
    } catch (const StringFault& fault) {
        reading.fault(fault, map.name);
    }
    return pins;
}

// One entry of BOUNDARY_REGISTER, as written.
struct CellEntry {
    std::size_t number = 0;
    int line = 0;
    std::string type;
    std::optional<std::string> port;  // none for '*'
    // Set only together with a port, when a number in parentheses follows its name.
    std::optional<long long> index;
    std::string function;
    std::string safe;
    // Present or absent together with the disable value and result below; without it those two
    // stay empty and are not looked at.
    std::optional<std::size_t> control;
    std::string disable_value, result;
};

// Checks the syntax alone and leaves the meaning to cell_of. For example "3 (BC_1, IO(2), output3,
// X, 4, 1, Z)" gives number 3, port IO, index 2, safe X, control 4, disable value 1 and result Z.
// A syntax error leaves as a StringFault for the caller to catch, and the entries read so far are
// lost.
std::vector<CellEntry> cell_entries(const Value& value) {
    std::vector<CellEntry> entries;
    StringScanner s(value);
    while (!s.at_end()) {
        CellEntry entry;
        entry.line = s.peek().line;
        entry.number = s.number("a cell's number");
        s.expect('(', "'(' after the cell's number");
        entry.type = s.word("the cell's type (BC_1, ...)");
        s.expect(',', "',' after the cell's type");
        if (!s.skip('*')) {
            entry.port = s.word("the cell's port, or *", false);
            if (s.skip('(')) {
                entry.index = static_cast<long long>(s.number("the port's index"));
                s.expect(')', "')' after the port's index");
            }
        }
        s.expect(',', "',' after the cell's port");
        entry.function = s.word("the cell's function (input, output3, control, ...)");
        s.expect(',', "',' after the cell's function");
        entry.safe = s.word("the cell's safe value, 0, 1 or X");
        // After the safe value comes either the closing parenthesis or all three control fields; a
        // comma commits the entry to the full set.
        if (s.skip(',')) {
            entry.control = s.number("the number of the cell's control cell");
            s.expect(',', "',' after the control cell");
            entry.disable_value = s.word("the disable value, 0 or 1");
            s.expect(',', "',' after the disable value");
            entry.result = s.word("the disable result (Z, WEAK0, WEAK1, PULL0, PULL1, KEEPER)");
        }
        s.expect(')', "')' after the cell's fields");
        entries.push_back(std::move(entry));
        if (!s.skip(',')) break;
    }
    if (!s.at_end()) s.fail("expected ',' between the cells");
    return entries;
}

bool standard_cell_type(const std::string& type) {
    for (int i = 1; i <= last_cell_type; ++i) {
        if (type == "BC_" + std::to_string(i)) return true;
    }
    return false;
}

bool ac_cell_type(const std::string& type) {
    return std::find(ac_cell_types.begin(), ac_cell_types.end(), type) != ac_cell_types.end();
}

// The port of the cell `entry` describes, its pin in `model`: there for a
// function at a pin, a bit of a port of the port list that can have cells;
// false after the fault when it is not.
template <typename Fault>
bool cell_port(Reading& reading, const CellEntry& entry, const CellFunctionInfo& function,
               const std::map<std::string, std::string>& package_pins, BoundaryCellModel& model,
               const Fault& fault) {
    if (function.has_pin && !entry.port) {
        fault("the " + std::string(function.bsdl) +
              " cell is at a port; * is for cells without one");
        return false;
    }
    if (!function.has_pin && entry.port) {
        fault("the " + std::string(function.bsdl) + " cell is at no port: write * for its port");
        return false;
    }
    if (!entry.port) return true;
    const Port* port = reading.port(*entry.port);
    if (!port) {
        fault("no port " + *entry.port + " in the port list");
        return false;
    }
    if (port->mode == "LINKAGE") {
        fault(port->name + " is a linkage port, which has no cells");
        return false;
    }
    if (port->vector != entry.index.has_value()) {
        fault(port->vector ? port->name + " is a vector " + range_text(*port) + ": name the bit, " +
                                 port->name + "(i)"
                           : port->name + " is one bit, without an index");
        return false;
    }
    if (entry.index && !in_range(*port, *entry.index)) {
        fault(port->name + "(" + std::to_string(*entry.index) + ") is outside " + port->name +
              range_text(*port));
        return false;
    }
    model.pin = bit_name(*port, entry.index);
    if (const auto found = package_pins.find(upper(model.pin)); found != package_pins.end()) {
        model.package_pin = found->second;
        model.pin_number = package_pin_number(found->second);
    }
    return true;
}

// The control cell of a driver, its disable value and disable result, in
// `model`; false after a fault.
template <typename Fault>
bool cell_control(const CellEntry& entry, BoundaryCellModel& model, const Fault& fault) {
    bool sound = true;
    model.control = *entry.control;
    if (entry.disable_value == "0" || entry.disable_value == "1") {
        model.disable_value = entry.disable_value == "1" ? 1 : 0;
    } else {
        fault("the disable value is 0 or 1, not " + entry.disable_value);
        sound = false;
    }
    const auto result = std::find_if(disable_results.begin(), disable_results.end(),
                                     [&](const auto& r) { return upper(r.name) == entry.result; });
    if (result == disable_results.end()) {
        fault("the disable result is Z, WEAK0, WEAK1, PULL0, PULL1 or KEEPER, not " + entry.result);
        sound = false;
    } else {
        model.disable_result = result->result;
    }
    return sound;
}

// The cell `entry` describes, or nothing after its faults.
std::optional<BoundaryCellModel> cell_of(Reading& reading, const CellEntry& entry,
                                         const std::map<std::string, std::string>& package_pins,
                                         const std::string& key) {
    const std::string cell = "cell " + std::to_string(entry.number) + ": ";
    const auto fault = [&](std::string message) { reading.fault(entry.line, key, cell + message); };
    BoundaryCellModel model;
    bool sound = true;
    if (ac_cell_type(entry.type) && !reading.uses(ac_package)) {
        fault("the cell type " + entry.type + " is STD_1149_6_2003's, which the file does not use");
        sound = false;
    } else if (!standard_cell_type(entry.type) && !ac_cell_type(entry.type)) {
        fault("the cell type " + entry.type + " is not read: the packages define BC_1 to BC_" +
              std::to_string(last_cell_type) +
              (reading.uses(ac_package) ? ", and " + listed_text(ac_cell_types) : ""));
        sound = false;
    }
    model.cell_type = entry.type;
    const auto function = std::find_if(
        cell_functions.begin(), cell_functions.end(),
        [&](const auto& f) { return !f.bsdl.empty() && upper(f.bsdl) == entry.function; });
    if (function == cell_functions.end()) {
        fault("the function " + entry.function +
              " is not one of input, output2, output3, bidir, control, controlr, internal, clock, "
              "observe_only");
        return std::nullopt;
    }
    model.function = function->function;
    if (!cell_port(reading, entry, *function, package_pins, model, fault)) sound = false;
    if (entry.safe == "0" || entry.safe == "1") {
        model.safe_value = entry.safe == "1" ? 1 : 0;
    } else if (entry.safe == "X") {
        model.safe_any = true;
    } else {
        fault("the safe value is 0, 1 or X, not " + entry.safe);
        sound = false;
    }
    if (entry.control && !cell_control(entry, model, fault)) sound = false;
    if (!sound) return std::nullopt;
    return model;
}

// Makes `cell` the merged cell it and `second`, two descriptions of one
// cell, describe; false, with `fault` told why, when no one cell can be
// both. Which functions may merge is the model's rule, checked on it.
template <typename Fault>
bool merge_into(BoundaryCellModel& cell, const BoundaryCellModel& second, Fault fault) {
    if (cell.cell_type != second.cell_type) {
        fault("as " + cell.cell_type + " and " + second.cell_type +
              ": a merged cell is one cell, of one type");
        return false;
    }
    if (!cell.pin.empty() && !second.pin.empty() && cell.pin != second.pin) {
        fault("at " + cell.pin + " and at " + second.pin + ": a merged cell is at one port");
        return false;
    }
    if (!cell.safe_any && !second.safe_any && cell.safe_value != second.safe_value) {
        fault("with the safe values " + std::to_string(cell.safe_value) + " and " +
              std::to_string(second.safe_value) + ": one cell holds one");
        return false;
    }
    cell.merged = second.function;
    if (cell.pin.empty()) {
        cell.pin = second.pin;
        cell.package_pin = second.package_pin;
        cell.pin_number = second.pin_number;
    }
    // An input's X leaves the safe value to the other function.
    if (cell.safe_any) {
        cell.safe_any = second.safe_any;
        cell.safe_value = second.safe_value;
    }
    if (!cell.control && second.control) {
        cell.control = second.control;
        cell.disable_value = second.disable_value;
        cell.disable_result = second.disable_result;
    }
    return true;
}

// Whether every cell of the register is described (`lines`, where each is
// first, 0 for none); the cells that are not are reported as ranges, so
// that a short list reads as one fault.
bool all_described(Reading& reading, const Attribute& cells, const std::vector<int>& lines) {
    const std::size_t size = lines.size();
    bool all = true;
    for (std::size_t i = 0; i < size; ++i) {
        if (lines[i] != 0) continue;
        std::size_t last = i;
        while (last + 1 < size && lines[last + 1] == 0) ++last;
        reading.fault(cells.line, cells.name,
                      (i == last ? "cell " + std::to_string(i)
                                 : "cells " + std::to_string(i) + " to " + std::to_string(last)) +
                          " of BOUNDARY_LENGTH " + std::to_string(size) + " not described");
        all = false;
        i = last;
    }
    return all;
}

// Any value is safe in a cell whose safe value is X; a control cell's is
// taken to be the one that switches its drivers off, so that the device
// drives no pin it has not been asked to (a pin being read, one a wire
// drives), and any other cell's 0.
void settle_safe_values(std::vector<std::optional<BoundaryCellModel>>& read) {
    const std::size_t size = read.size();
    std::vector<bool> decided(size, false);  // by the first driver naming it
    for (std::size_t i = 0; i < size; ++i) {
        const BoundaryCellModel& driver = *read[i];
        if (!driver.control || *driver.control >= size || *driver.control == i) continue;
        const std::size_t c = *driver.control;
        if (!read[c]->safe_any || decided[c] || !cell_info(*read[c]).switches) continue;
        read[c]->safe_value = driver.disable_value;
        decided[c] = true;
    }
}

// BOUNDARY_LENGTH and BOUNDARY_REGISTER's cells as written; nothing after
// a fault of either.
struct WrittenBoundary {
    const Attribute* cells;
    std::size_t size;
    std::vector<CellEntry> entries;
};

std::optional<WrittenBoundary> written_boundary(Reading& reading) {
    const Entity& entity = reading.entity();
    const Attribute* length = reading.attribute("BOUNDARY_LENGTH");
    const Attribute* cells = reading.attribute("BOUNDARY_REGISTER");
    if (!length) reading.fault(entity.line, "BOUNDARY_LENGTH", "the file gives no BOUNDARY_LENGTH");
    if (!cells)
        reading.fault(entity.line, "BOUNDARY_REGISTER", "the file gives no BOUNDARY_REGISTER");
    if (!length || !cells) return std::nullopt;
    const std::optional<long long> count = reading.number_value(*length);
    const Value* value = reading.string_value(*cells);
    if (!count || !value) return std::nullopt;
    if (*count < 1 || *count > max_boundary_length) {
        reading.fault(length->line, length->name,
                      "a boundary register of 1 to " + std::to_string(max_boundary_length) +
                          " cells is read, not " + std::to_string(*count));
        return std::nullopt;
    }
    try {
        return WrittenBoundary{cells, static_cast<std::size_t>(*count), cell_entries(*value)};
    } catch (const StringFault& fault) {
        reading.fault(fault, cells->name);
        return std::nullopt;
    }
}

}  // namespace

void read_boundary(Reading& reading, JtagDeviceModel& device) {
    std::map<std::string, std::string> pins;
    if (const Constant* map = chosen_pin_map(reading)) {
        pins = package_pins(reading, *map);
        device.bsdl->package = map->name;
    }
    const std::optional<WrittenBoundary> written = written_boundary(reading);
    if (!written) return;
    const Attribute* cells = written->cells;
    const std::vector<CellEntry>& entries = written->entries;
    const std::size_t size = written->size;
    std::vector<std::optional<BoundaryCellModel>> read(size);
    std::vector<int> lines(size, 0);        // where each cell is described first
    std::vector<bool> merged(size, false);  // and whether a second time
    bool sound = true;
    for (const CellEntry& entry : entries) {
        const std::string key = cells->name;
        const std::size_t n = entry.number;
        if (n >= size) {
            reading.fault(entry.line, key,
                          "cell " + std::to_string(n) + ": beyond BOUNDARY_LENGTH " +
                              std::to_string(size) + " (cells are numbered from 0)");
            sound = false;
            continue;
        }
        if (lines[n] == 0) {
            lines[n] = entry.line;
            read[n] = cell_of(reading, entry, pins, key);
            sound = sound && read[n];
            continue;
        }
        // A cell described twice is a merged cell: one cell for both.
        const std::string twice = "cell " + std::to_string(n) + ": described " +
                                  (merged[n] ? "three times" : "twice") + " (also at line " +
                                  std::to_string(lines[n]) + ")";
        if (merged[n]) {
            reading.fault(entry.line, key, twice + "; a merged cell is described twice at most");
            sound = false;
            continue;
        }
        merged[n] = true;
        const std::optional<BoundaryCellModel> second = cell_of(reading, entry, pins, key);
        sound = sound && read[n] && second &&
                merge_into(*read[n], *second, [&](const std::string& why) {
                    reading.fault(entry.line, key, twice + ", " + why);
                });
    }
    if (!all_described(reading, *cells, lines) || !sound) return;
    settle_safe_values(read);
    reading.note("boundary", cells->line);
    for (std::size_t i = 0; i < size; ++i) {
        device.boundary.push_back(std::move(*read[i]));
        reading.note(indexed("boundary", i), lines[i]);
    }
}

}  // namespace benchrig::bsdl
