// INSTRUCTION_LENGTH, INSTRUCTION_OPCODE, INSTRUCTION_CAPTURE, the
// attributes that name instructions (INSTRUCTION_PRIVATE, _DISABLE, _GUARD),
// REGISTER_ACCESS and IDCODE_REGISTER: the instruction register, what each
// instruction does in the simulation, and the IDCODE.
#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bsdl/bsdl_reading.hpp"
#include "model/model_faults.hpp"

namespace benchrig::bsdl {

namespace {

// An IR this long is far past any device's, and past what the model takes.
constexpr long long max_instruction_length = 1000;
// Also the number of characters code_pattern demands of USERCODE_REGISTER, so the two widths are
// tied there.
constexpr std::size_t idcode_bits = 32;
constexpr std::size_t usercode_bits = 32;

// The instructions 1149.1 names: what each does, or, for those the
// simulation knows only by their register, the register they select when
// REGISTER_ACCESS does not say.
struct StandardInstruction {
    std::string_view name;
    std::optional<InstructionAction> action;
    std::string_view register_name;
    bool ac = false;  // STD_1149_6_2003's
};

// Rows with the same action must name the same register, since register_of stops at the first
// match; SAMPLE and PRELOAD both have BOUNDARY. The array's size has to follow the number of rows,
// or a blank row is left at the end.
constexpr std::array<StandardInstruction, 10> standard_instructions{{
    {"BYPASS", InstructionAction::bypass, "BYPASS"},
    {"IDCODE", InstructionAction::idcode, "DEVICE_ID"},
    {"SAMPLE", InstructionAction::sample_preload, "BOUNDARY"},
    {"PRELOAD", InstructionAction::sample_preload, "BOUNDARY"},
    {"EXTEST", InstructionAction::extest, "BOUNDARY"},
    {"CLAMP", InstructionAction::clamp, "BYPASS"},
    {"HIGHZ", InstructionAction::highz, "BYPASS"},
    {"USERCODE", std::nullopt, "USERCODE"},
    {"INTEST", std::nullopt, "BOUNDARY"},
    {"RUNBIST", std::nullopt, ""},
}};

// The instructions STD_1149_6_2003 adds: for the 1149.1 pins they do what
// EXTEST does, and the AC pins' pulses are not simulated, so each is an
// EXTEST. They go after the device's other instructions, so that whatever
// looks EXTEST up by what it does finds 1149.1's own.
constexpr std::array<StandardInstruction, 2> ac_instructions{{
    {"EXTEST_PULSE", InstructionAction::extest, "BOUNDARY", true},
    {"EXTEST_TRAIN", InstructionAction::extest, "BOUNDARY", true},
}};

const StandardInstruction* standard(const Reading& reading, std::string_view name) {
    for (const StandardInstruction& s : standard_instructions) {
        if (s.name == name) return &s;
    }
    if (reading.uses(ac_package)) {
        for (const StandardInstruction& s : ac_instructions) {
            if (s.name == name) return &s;
        }
    }
    return nullptr;
}

// The register an action's instruction selects.
std::string_view register_of(InstructionAction action) {
    // An unset action equals no value, so USERCODE, INTEST and RUNBIST are passed over. The
    // actions read_instructions asks about each have a row; data_register has none and would give
    // an empty name.
    for (const StandardInstruction& s : standard_instructions) {
        if (s.action == action) return s.register_name;
    }
    return "";
}

// One entry of INSTRUCTION_OPCODE. An instruction may have several opcodes, each of which becomes
// an instruction of the model.
struct WrittenInstruction {
    std::string name;  // as written
    std::vector<std::string> opcodes;
    int line = 0;
};

struct Access {
    std::string register_name;  // in capitals
    // Set only when the entry writes a length, as in NAME[8]; the entry is copied to each
    // instruction it lists.
    std::optional<std::size_t> length;
    int line = 0;
};

// Expects capitals, and an empty text passes, so a caller that needs a certain length checks it
// separately.
bool is_pattern(const std::string& text) {
    return text.find_first_not_of("01X") == std::string::npos;
}

// `BYPASS (111, 110), EXTEST (000)` gives two instructions, the first with two opcodes. A
// StringFault ends the scan, but the instructions completed before it are returned, so the later
// checks still have names to work with.
std::vector<WrittenInstruction> opcodes(Reading& reading, const Attribute& attribute) {
    std::vector<WrittenInstruction> list;
    const Value* value = reading.string_value(attribute);
    if (!value) return list;
    try {
        StringScanner s(*value);
        while (!s.at_end()) {
            WrittenInstruction instruction;
            instruction.line = s.peek().line;
            // `false` keeps the spelling as written for the model and the messages; lookups use a
            // copy in capitals.
            instruction.name = s.word("an instruction's name", false);
            s.expect('(', "'(' after the instruction's name");
            do {
                const int line = s.peek().line;
                std::string opcode = s.word("an opcode");
                // is_pattern lets X through, which is fine in a register pattern but not in an
                // opcode, where each bit must be definite. The opcode is reported and still kept;
                // one fault is enough for read_bsdl to withhold the device.
                if (!is_pattern(opcode) || opcode.find('X') != std::string::npos) {
                    reading.fault(
                        line, attribute.name,
                        instruction.name + ": the opcode " + opcode + " is not bits 0 and 1");
                }
                instruction.opcodes.push_back(std::move(opcode));
            } while (s.skip(','));
            s.expect(')', "')' after the opcodes");
            list.push_back(std::move(instruction));
            // After a comma the loop asks again whether the string has ended, so a comma after the
            // last entry is accepted. Leaving without a comma before the end is the fault below.
            if (!s.skip(',')) break;
        }
        if (!s.at_end()) s.fail("expected ',' between the instructions");
    } catch (const StringFault& fault) {
        reading.fault(fault, attribute.name);
    }
    return list;
}

// The names an attribute such as INSTRUCTION_PRIVATE lists, in capitals,
// each of them one of `known` (in capitals).
std::vector<std::string> named_instructions(Reading& reading, std::string_view attribute_name,
                                            const std::map<std::string, std::size_t>& known) {
    // A missing attribute gives an empty list, as does a value that is not a string, which
    // check_attributes has reported.
    std::vector<std::string> names;
    const Attribute* attribute = reading.attribute(attribute_name);
    if (!attribute) return names;
    const Value* value = reading.string_value(*attribute);
    if (!value) return names;
    try {
        StringScanner s(*value);
        while (!s.at_end()) {
            const int line = s.peek().line;
            std::string name = s.word("an instruction's name");
            if (!known.contains(name))
                reading.fault(line, attribute->name,
                              "no instruction " + name + " in INSTRUCTION_OPCODE");
            // An unknown name is kept after its fault; it has no effect, as the list is searched
            // only for names from INSTRUCTION_OPCODE.
            names.push_back(std::move(name));
            if (!s.skip(',')) break;
        }
        if (!s.at_end()) s.fail("expected ',' between the names");
    } catch (const StringFault& fault) {
        reading.fault(fault, attribute->name);
    }
    return names;
}

// REGISTER_ACCESS: the register each instruction it lists selects.
std::map<std::string, Access> register_access(Reading& reading,
                                              const std::map<std::string, std::size_t>& known,
                                              std::size_t boundary_length) {
    // `BOUNDARY (EXTEST, SAMPLE), MYREG[8] (PROBE)` gives three entries: EXTEST and SAMPLE with
    // BOUNDARY and no length, PROBE with MYREG and 8. Instructions left out of the attribute are
    // absent from the map, and read_instructions falls back on their default register.
    std::map<std::string, Access> access;
    const Attribute* attribute = reading.attribute("REGISTER_ACCESS");
    if (!attribute) return access;
    const Value* value = reading.string_value(*attribute);
    if (!value) return access;
    const std::string& key = attribute->name;
    try {
        StringScanner s(*value);
        while (!s.at_end()) {
            Access entry;
            entry.line = s.peek().line;
            entry.register_name = s.word("a register's name");
            if (s.skip('[')) {
                entry.length = s.number("the register's length");
                s.expect(']', "']' after the register's length");
            }
            const std::string& name = entry.register_name;
            // These registers have a length known from elsewhere, so a written one is optional and
            // only compared. BOUNDARY's depends on the file, which is why the map is built here.
            const std::map<std::string_view, std::size_t> fixed{
                {"BYPASS", 1}, {"DEVICE_ID", idcode_bits}, {"BOUNDARY", boundary_length}};
            if (const auto found = fixed.find(name); found != fixed.end()) {
                // A boundary length of 0 means no cells were read, so there is nothing to compare
                // the written length with.
                if (entry.length && *entry.length != found->second && found->second != 0)
                    reading.fault(entry.line, key,
                                  name + " is " + std::to_string(found->second) +
                                      " bits long, not " + std::to_string(*entry.length));
            } else if (name != "USERCODE" && !entry.length) {
                // USERCODE is exempt: without a length, read_instructions gives it usercode_bits.
                reading.fault(entry.line, key,
                              "the register " + name + " needs its length: " + name + "[bits]");
            } else if (entry.length && (*entry.length < 1 || *entry.length > max_register_length)) {
                // Covers the maker's registers and a USERCODE that writes its length; an absent
                // length does not reach this branch.
                reading.fault(
                    entry.line, key,
                    "the register " + name + " is 1 to " + std::to_string(max_register_length) +
                        " bits long for the simulation, not " + std::to_string(*entry.length));
            }
            s.expect('(', "'(' after the register");
            do {
                const int line = s.peek().line;
                const std::string instruction = s.word("an instruction's name");
                if (!known.contains(instruction)) {
                    reading.fault(line, key,
                                  "no instruction " + instruction + " in INSTRUCTION_OPCODE");
                } else if (const auto [first, fresh] = access.emplace(instruction, entry); !fresh) {
                    // emplace leaves the first entry in place, so the message can quote its line
                    // and the second register is ignored.
                    reading.fault(line, key,
                                  instruction + " is given a register twice (also at line " +
                                      std::to_string(first->second.line) + ")");
                }
            } while (s.skip(','));
            s.expect(')', "')' after the instructions");
            if (!s.skip(',')) break;
        }
        if (!s.at_end()) s.fail("expected ',' between the registers");
    } catch (const StringFault& fault) {
        reading.fault(fault, key);
    }
    return access;
}

// A 32-bit pattern attribute (IDCODE_REGISTER, USERCODE_REGISTER), or a fault.
std::optional<std::string> code_pattern(Reading& reading, const Attribute& attribute) {
    const Value* value = reading.string_value(attribute);
    if (!value) return std::nullopt;
    // The pieces are joined and blanks removed before counting, so a pattern split into fields,
    // such as "0001" & "1010...", is measured as a whole.
    const std::string pattern = upper(joined_without_blanks(*value));
    if (pattern.size() != idcode_bits || !is_pattern(pattern)) {
        reading.fault(attribute.line, attribute.name,
                      "the register is 32 characters 0, 1 or X, not \"" + pattern + "\"");
        return std::nullopt;
    }
    return pattern;
}

// What the attributes other than INSTRUCTION_OPCODE say of the
// instructions: those that are private, that disable or guard the outputs,
// and the register each selects.
struct InstructionFacts {
    std::vector<std::string> privates, disabling, guarding;
    std::map<std::string, Access> access;

    static bool listed(const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    }
};

// What an instruction the file lists does, and the length of the register
// it selects; nothing, after its fault, when its register is not given or
// is not the one its action selects.
struct Selection {
    InstructionAction action;
    std::size_t length = 0;
};

std::optional<Selection> selection(Reading& reading, const WrittenInstruction& instruction,
                                   const StandardInstruction* s, const InstructionFacts& facts,
                                   std::size_t boundary_length, const std::string& key) {
    const std::string name = upper(instruction.name);
    std::optional<InstructionAction> action;
    std::string_view default_register;
    if (s) {
        action = s->action;
        default_register = s->register_name;
    }
    if (InstructionFacts::listed(facts.disabling, name)) action = InstructionAction::highz;
    if (InstructionFacts::listed(facts.guarding, name)) action = InstructionAction::clamp;
    const auto given = facts.access.find(name);
    std::string register_name(given != facts.access.end() ? given->second.register_name
                                                          : std::string(default_register));
    // A private instruction's register is the maker's secret: the
    // simulation, like a tool that does not know it, takes it as BYPASS.
    if (register_name.empty() && InstructionFacts::listed(facts.privates, name))
        register_name = "BYPASS";
    if (register_name.empty()) {
        reading.fault(instruction.line, key,
                      instruction.name + ": REGISTER_ACCESS gives no register for it");
        return std::nullopt;
    }
    std::size_t length = 0;
    if (action) {
        const std::string_view expected = register_of(*action);
        if (register_name != expected) {
            reading.fault(
                given != facts.access.end() ? given->second.line : instruction.line,
                "REGISTER_ACCESS",
                instruction.name + " selects " + std::string(expected) + ", not " + register_name);
            return std::nullopt;
        }
    } else if (register_name == "BYPASS") {
        action = InstructionAction::bypass;
    } else if (register_name == "DEVICE_ID" && name != "USERCODE") {
        action = InstructionAction::idcode;
    } else {
        // USERCODE, on the identification register or a register of its
        // own, loads a code the file cannot know: a 32-bit register.
        action = InstructionAction::data_register;
        length = register_name == "BOUNDARY" ? boundary_length : usercode_bits;
        if (given != facts.access.end() && given->second.length && register_name != "BOUNDARY")
            length = *given->second.length;
    }
    return Selection{*action, length};
}

// INSTRUCTION_LENGTH, which the file must give.
void read_length(Reading& reading, JtagDeviceModel& device) {
    const Attribute* length = reading.attribute("INSTRUCTION_LENGTH");
    if (!length) {
        reading.fault(reading.entity().line, "INSTRUCTION_LENGTH",
                      "the file gives no INSTRUCTION_LENGTH");
        return;
    }
    if (const auto bits = reading.number_value(*length)) {
        if (*bits > max_instruction_length) {
            reading.fault(
                length->line, length->name,
                "an instruction register of " + std::to_string(*bits) + " bits is not read");
        } else {
            device.ir_length = static_cast<int>(*bits);
            reading.note("ir_length", length->line);
        }
    }
}

// IDCODE_REGISTER and USERCODE_REGISTER, each checked for its form; the
// X bits of an IDCODE (a revision, say) read as 0 unless the bench file
// gives the device's own IDCODE.
void read_codes(Reading& reading, JtagDeviceModel& device) {
    if (const Attribute* idcode = reading.attribute("IDCODE_REGISTER")) {
        if (const auto pattern = code_pattern(reading, *idcode)) {
            std::uint32_t code = 0;
            for (const char bit : *pattern) code = (code << 1) | (bit == '1' ? 1u : 0u);
            device.idcode = code;
            device.idcode_pattern = *pattern;
            reading.note("idcode", idcode->line);
            reading.note("idcode_pattern", idcode->line);
        }
    }
    if (const Attribute* usercode = reading.attribute("USERCODE_REGISTER"))
        code_pattern(reading, *usercode);
}

}  // namespace

void read_instructions(Reading& reading, std::size_t boundary_length, JtagDeviceModel& device) {
    read_length(reading, device);
    const Attribute* opcode_attribute = reading.attribute("INSTRUCTION_OPCODE");
    if (!opcode_attribute) {
        reading.fault(reading.entity().line, "INSTRUCTION_OPCODE",
                      "the file gives no INSTRUCTION_OPCODE");
        return;
    }
    const std::vector<WrittenInstruction> written = opcodes(reading, *opcode_attribute);
    std::map<std::string, std::size_t> known;  // name in capitals -> index in `written`
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (const auto [first, fresh] = known.emplace(upper(written[i].name), i); !fresh) {
            reading.fault(written[i].line, opcode_attribute->name,
                          written[i].name + " is listed twice (also at line " +
                              std::to_string(written[first->second].line) + ")");
        }
    }

    if (const Attribute* capture = reading.attribute("INSTRUCTION_CAPTURE")) {
        if (const Value* value = reading.string_value(*capture)) {
            device.ir_capture = upper(joined_without_blanks(*value));
            reading.note("ir_capture", capture->line);
        }
    }

    InstructionFacts facts;
    facts.privates = named_instructions(reading, "INSTRUCTION_PRIVATE", known);
    facts.disabling = named_instructions(reading, "INSTRUCTION_DISABLE", known);
    facts.guarding = named_instructions(reading, "INSTRUCTION_GUARD", known);
    facts.access = register_access(reading, known, boundary_length);
    read_codes(reading, device);

    reading.note("instructions", opcode_attribute->line);
    // Each instruction as the model has it, with its line; 1149.6's after
    // the others.
    std::vector<std::pair<InstructionModel, int>> first, after;
    for (const WrittenInstruction& instruction : written) {
        const StandardInstruction* s = standard(reading, upper(instruction.name));
        const auto chosen =
            selection(reading, instruction, s, facts, boundary_length, opcode_attribute->name);
        if (!chosen) continue;
        for (const std::string& opcode : instruction.opcodes) {
            (s && s->ac ? after : first)
                .push_back({{.name = instruction.name,
                             .opcode = opcode,
                             .action = chosen->action,
                             .register_length = chosen->length},
                            instruction.line});
        }
        // An IDCODE instruction without IDCODE_REGISTER is a fault of the
        // device's IDCODE, which this line says it has.
        if (chosen->action == InstructionAction::idcode && !device.idcode)
            reading.note("idcode", instruction.line);
    }
    for (auto* list : {&first, &after}) {
        for (auto& [instruction, line] : *list) {
            reading.note(indexed("instructions", device.instructions.size()), line);
            device.instructions.push_back(std::move(instruction));
        }
    }
}

}  // namespace benchrig::bsdl
