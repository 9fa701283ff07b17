#include "bsdl/bsdl_reader.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <exception>
#include <map>
#include <span>
#include <vector>

#include "bsdl/bsdl_reading.hpp"
#include "bsdl/bsdl_tokens.hpp"

namespace benchrig {

namespace bsdl {

namespace {

// The attributes of the packages read: what each is of, and its value's kind.
struct AttributeInfo {
    std::string_view name;
    bool of_signal;  // of a port (TAP_SCAN_*), else of the entity
    Value::Kind kind;
};

// Those the reader takes apart are read by read_boundary and
// read_instructions; the others say nothing the device model holds (how to
// reach the TAP, compliance patterns, notes for people, BIST timing) and
// are only checked for their form.
constexpr std::array<AttributeInfo, 26> known_attributes{{
    {"COMPONENT_CONFORMANCE", false, Value::Kind::string},
    {"PIN_MAP", false, Value::Kind::word},
    {"TAP_SCAN_IN", true, Value::Kind::word},
    {"TAP_SCAN_OUT", true, Value::Kind::word},
    {"TAP_SCAN_MODE", true, Value::Kind::word},
    {"TAP_SCAN_RESET", true, Value::Kind::word},
    {"TAP_SCAN_CLOCK", true, Value::Kind::clock},
    {"COMPLIANCE_PATTERNS", false, Value::Kind::string},
    {"INSTRUCTION_LENGTH", false, Value::Kind::integer},
    {"INSTRUCTION_OPCODE", false, Value::Kind::string},
    {"INSTRUCTION_CAPTURE", false, Value::Kind::string},
    {"INSTRUCTION_DISABLE", false, Value::Kind::string},
    {"INSTRUCTION_GUARD", false, Value::Kind::string},
    {"INSTRUCTION_PRIVATE", false, Value::Kind::string},
    {"INSTRUCTION_USAGE", false, Value::Kind::string},
    {"INSTRUCTION_SEQUENCE", false, Value::Kind::string},
    {"IDCODE_REGISTER", false, Value::Kind::string},
    {"USERCODE_REGISTER", false, Value::Kind::string},
    {"REGISTER_ACCESS", false, Value::Kind::string},
    {"BOUNDARY_CELLS", false, Value::Kind::string},
    {"BOUNDARY_LENGTH", false, Value::Kind::integer},
    {"BOUNDARY_REGISTER", false, Value::Kind::string},
    {"PORT_GROUPING", false, Value::Kind::string},
    {"RUNBIST_EXECUTION", false, Value::Kind::string},
    {"INTEST_EXECUTION", false, Value::Kind::string},
    {"DESIGN_WARNING", false, Value::Kind::string},
}};

// The packages a file may use beside one of 1149.1's, each with the
// attributes it adds and the one of them that names the standard the device
// conforms to. Their attributes are strings, checked for their form and not
// used: the simulation runs the device's 1149.1 behaviour, neither the AC
// coupling 1149.6 describes nor the in-system configuration of 1532.
struct Extension {
    std::string_view package;
    std::string_view conformance;  // its attribute naming the standard
    std::span<const std::string_view> attributes;
};

constexpr std::array<std::string_view, 4> ac_attributes{
    "AIO_COMPONENT_CONFORMANCE", "AIO_EXTEST_PULSE_EXECUTION", "AIO_EXTEST_TRAIN_EXECUTION",
    "AIO_PIN_BEHAVIOR"};
constexpr std::array<std::string_view, 10> isc_attributes{
    "ISC_CONFORMANCE", "ISC_PIN_BEHAVIOR",   "ISC_FIXED_SYSTEM_PINS",
    "ISC_STATUS",      "ISC_BLANK_USERCODE", "ISC_SECURITY",
    "ISC_FLOW",        "ISC_PROCEDURE",      "ISC_ACTION",
    "ISC_ILLEGAL_EXIT"};

constexpr std::array<Extension, 3> extensions{{
    {ac_package, "AIO_COMPONENT_CONFORMANCE", ac_attributes},
    {"STD_1532_2001", "ISC_CONFORMANCE", isc_attributes},
    {"STD_1532_2002", "ISC_CONFORMANCE", isc_attributes},
}};

// The attributes STD_1149_1_2013 adds to describe registers' fields and
// how they are assembled, power ports and system clocks: the reader does
// not read them, so a file that has one is refused naming it.
constexpr std::array<std::string_view, 7> unread_2013_attributes{
    "REGISTER_MNEMONICS",   "REGISTER_FIELDS",      "REGISTER_ASSEMBLY",
    "REGISTER_CONSTRAINTS", "REGISTER_ASSOCIATION", "POWER_PORT_ASSOCIATION",
    "SYSCLOCK_REQUIREMENTS"};

constexpr std::array<std::string_view, 4> conformances{"STD_1149_1_1990", "STD_1149_1_1993",
                                                       "STD_1149_1_2001", "STD_1149_1_2013"};

std::string_view kind_name(Value::Kind kind) {
    switch (kind) {
        case Value::Kind::string:
            return "a string";
        case Value::Kind::integer:
            return "a whole number";
        case Value::Kind::word:
            return "a name";
        case Value::Kind::clock:
            return "a (frequency, LOW or BOTH) pair";
    }
    return "";
}

template <std::size_t count>
bool listed(const std::array<std::string_view, count>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

const AttributeInfo* known(const Reading& reading, std::string_view name) {
    for (const AttributeInfo& info : known_attributes) {
        if (info.name == name) return &info;
    }
    static constexpr AttributeInfo extension_attribute{"", false, Value::Kind::string};
    for (const Extension& extension : extensions) {
        if (reading.uses(extension.package) &&
            std::find(extension.attributes.begin(), extension.attributes.end(), name) !=
                extension.attributes.end())
            return &extension_attribute;
    }
    return nullptr;
}

const Extension* extension_named(std::string_view package) {
    for (const Extension& extension : extensions) {
        if (extension.package == package) return &extension;
    }
    return nullptr;
}

void check_packages(Reading& reading) {
    const Entity& entity = reading.entity();
    bool base = false, refused = false;
    for (const StringPiece& package : entity.packages) {
        const std::string name = upper(package.text);
        if (listed(standard_packages, name)) {
            base = true;
        } else if (!extension_named(name)) {
            refused = true;
            std::vector<std::string_view> beside;
            for (const Extension& extension : extensions) beside.push_back(extension.package);
            reading.fault(package.line, "use",
                          "the package " + package.text + " is not read: this reader knows " +
                              listed_text(standard_packages) + ", and beside one of them " +
                              listed_text(beside));
        }
    }
    if (!base && !refused) {
        reading.fault(entity.line, "use",
                      "no `use STD_1149_1_2001.all;` (or another edition's package): the package "
                      "gives the attributes their meaning");
    }
}

// One attribute: known to a package the file uses or declared by the file,
// given once for each target, and of the target and the form its
// package gives it.
void check_attribute(Reading& reading, const Attribute& attribute,
                     std::map<std::string, int>& seen) {
    const Entity& entity = reading.entity();
    const AttributeInfo* info = known(reading, attribute.name);
    const bool declared = std::find(entity.declared.begin(), entity.declared.end(),
                                    attribute.name) != entity.declared.end();
    if (!info && !declared && listed(unread_2013_attributes, attribute.name)) {
        reading.fault(attribute.line, attribute.name,
                      "an attribute of STD_1149_1_2013 this reader does not read");
        return;
    }
    if (!info && !declared) {
        std::vector<std::string_view> packages{"STD_1149_1_2001"};
        for (const Extension& extension : extensions) {
            if (reading.uses(extension.package)) packages.push_back(extension.package);
        }
        reading.fault(attribute.line, attribute.name,
                      "not an attribute of " + listed_text(packages) +
                          ", nor one the file declares (`attribute " + attribute.name +
                          " : BSDL_EXTENSION;`)");
        return;
    }
    for (const std::string& target : attribute.targets) {
        const std::string key = attribute.name + " of " + upper(target);
        if (const auto [first, fresh] = seen.emplace(key, attribute.line); !fresh) {
            reading.fault(attribute.line, attribute.name,
                          "given twice (also at line " + std::to_string(first->second) + ")");
        }
        if (attribute.entity_class == "ENTITY" && upper(target) != upper(entity.name))
            reading.fault(attribute.line, attribute.name,
                          "of " + target + ", which is not the entity " + entity.name);
        if (attribute.entity_class == "SIGNAL" && !reading.port(target))
            reading.fault(attribute.line, attribute.name, "of " + target + ", which is no port");
    }
    if (!info) return;  // the file's own: its form is the file's business
    if (info->of_signal != (attribute.entity_class == "SIGNAL")) {
        reading.fault(attribute.line, attribute.name,
                      info->of_signal ? "an attribute of a port: `of PORT : signal is ...`"
                                      : "an attribute of the entity: `of ENTITY : entity is ...`");
    } else if (info->kind != attribute.value.kind) {
        reading.fault(attribute.line, attribute.name,
                      "its value is " + std::string(kind_name(info->kind)) + ", not " +
                          std::string(kind_name(attribute.value.kind)));
    } else if (info->kind == Value::Kind::word && info->of_signal &&
               upper(attribute.value.text) != "TRUE" && upper(attribute.value.text) != "FALSE") {
        reading.fault(attribute.line, attribute.name, "its value is true or false");
    }
}

// The conformance attributes name packages this reader knows.
void check_conformances(Reading& reading) {
    if (const Attribute* conformance = reading.attribute("COMPONENT_CONFORMANCE")) {
        if (const Value* value = reading.string_value(*conformance)) {
            const std::string written = upper(joined_without_blanks(*value));
            if (std::find(conformances.begin(), conformances.end(), written) ==
                conformances.end()) {
                reading.fault(conformance->line, conformance->name,
                              "\"" + written + "\" is not read: this reader knows " +
                                  listed_text(conformances));
            }
        }
    }
    // An extension's conformance attribute names one of its packages. 1532's
    // two editions share theirs, which is checked once.
    for (std::size_t i = 0; i < extensions.size(); ++i) {
        const std::string_view name = extensions[i].conformance;
        std::vector<std::string_view> packages;
        bool used = false, first = true;
        for (std::size_t j = 0; j < extensions.size(); ++j) {
            if (extensions[j].conformance != name) continue;
            first = first && j >= i;
            packages.push_back(extensions[j].package);
            used = used || reading.uses(extensions[j].package);
        }
        const Attribute* conformance = reading.attribute(name);
        if (!first || !used || !conformance) continue;
        const Value* value = reading.string_value(*conformance);
        if (!value) continue;
        const std::string written = upper(joined_without_blanks(*value));
        if (std::find(packages.begin(), packages.end(), written) == packages.end())
            reading.fault(
                conformance->line, conformance->name,
                "\"" + written + "\" is not read: this reader knows " + listed_text(packages));
    }
}

void check_attributes(Reading& reading) {
    const Entity& entity = reading.entity();
    std::map<std::string, int> seen;  // "NAME of TARGET" -> line
    for (const Attribute& attribute : entity.attributes) check_attribute(reading, attribute, seen);
    check_conformances(reading);
    for (const Constant& constant : entity.constants) {
        if (constant.type != "PIN_MAP_STRING")
            reading.fault(constant.line, "constant",
                          "a constant of type " + constant.type +
                              " is not read; pin maps are PIN_MAP_STRING");
    }
}

}  // namespace

std::string listed_text(std::span<const std::string_view> names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + std::string(names[i]);
    return text;
}

Reading::Reading(const Entity& entity, std::string_view package)
    : entity_(entity), package_asked_(package) {
    for (const StringPiece& package : entity.packages) packages_.push_back(upper(package.text));
    for (const Attribute& attribute : entity.attributes) {
        if (attribute.entity_class == "ENTITY") attributes_.emplace(attribute.name, &attribute);
    }
    for (const Port& port : entity.ports) {
        if (const auto [first, fresh] = ports_.emplace(upper(port.name), &port); !fresh) {
            fault(port.line, "port",
                  "the port " + port.name + " is declared twice (also at line " +
                      std::to_string(first->second->line) + ")");
        }
    }
}

const Attribute* Reading::attribute(std::string_view name) const {
    const auto found = attributes_.find(name);
    return found == attributes_.end() ? nullptr : found->second;
}

bool Reading::uses(std::string_view package) const {
    return std::find(packages_.begin(), packages_.end(), package) != packages_.end();
}

const Port* Reading::port(std::string_view name) const {
    const auto found = ports_.find(upper(name));
    return found == ports_.end() ? nullptr : found->second;
}

void Reading::fault(int line, std::string key, std::string message) {
    if (faults_.size() == max_faults) {
        faults_.push_back(
            {line, "", "and more faults; the first " + std::to_string(max_faults) + " are shown"});
    }
    if (faults_.size() > max_faults) return;
    faults_.push_back({line, std::move(key), std::move(message)});
}

void Reading::fault(const StringFault& fault, std::string key) {
    this->fault(fault.line, std::move(key), fault.message);
}

const Value* Reading::string_value(const Attribute& attribute) {
    if (attribute.value.kind == Value::Kind::string) return &attribute.value;
    return nullptr;  // reported by check_attributes
}

std::optional<long long> Reading::number_value(const Attribute& attribute) {
    if (attribute.value.kind != Value::Kind::integer) return std::nullopt;
    long long value = 0;
    const std::string& text = attribute.value.text;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        fault(attribute.line, attribute.name, "the number " + text + " is too large");
        return std::nullopt;
    }
    return value;
}

}  // namespace bsdl

ReadBsdl read_bsdl(std::string_view text, std::string_view package) {
    ReadBsdl read;
    try {
        const bsdl::ParsedEntity parsed = bsdl::parse_entity(text);
        if (!parsed.entity) {
            read.faults.push_back({parsed.fault->line, "", parsed.fault->message});
            return read;
        }
        bsdl::Reading reading(*parsed.entity, package);
        bsdl::check_packages(reading);
        bsdl::check_attributes(reading);
        JtagDeviceModel device;
        device.bsdl = BsdlSource{.entity = parsed.entity->name};
        for (const bsdl::StringPiece& package : parsed.entity->packages)
            device.bsdl->uses.push_back(package.text);
        bsdl::read_boundary(reading, device);
        bsdl::read_instructions(reading, device.boundary.size(), device);
        read.faults = reading.take_faults();
        read.lines = reading.take_lines();
        read.package_fault = reading.take_package_fault();
        if (read.faults.empty() && read.package_fault.empty()) read.device = std::move(device);
    } catch (const std::exception& e) {
        read.faults.push_back({1, "", std::string("could not read the file: ") + e.what()});
        read.device.reset();
    }
    return read;
}

}  // namespace benchrig
