// What the parts of the BSDL reader share while they read one file: the
// entity, its ports, the attributes by name, the faults found so far and
// the lines the model's parts came from.
#ifndef BENCHRIG_BSDL_BSDL_READING_HPP
#define BENCHRIG_BSDL_BSDL_READING_HPP

#include <array>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bsdl/bsdl_entity.hpp"
#include "bsdl/bsdl_reader.hpp"
#include "bsdl/bsdl_string.hpp"
#include "model/jtag_model.hpp"

namespace benchrig::bsdl {

// More faults than this in one file are one more line saying so.
inline constexpr std::size_t max_faults = 30;

// The packages of IEEE 1149.1's editions, one of which a file uses;
// whichever it is, the attributes read are the 2001 edition's (makers write
// them in older files too), and those the 2013 edition added are not read.
inline constexpr std::array<std::string_view, 4> standard_packages{
    "STD_1149_1_1990", "STD_1149_1_1994", "STD_1149_1_2001", "STD_1149_1_2013"};
// IEEE 1149.6's package, beside one of them: AC pins, whose 1149.1
// behaviour is read. The other packages read beside one of 1149.1's are
// listed with the attributes they add (bsdl_reader.cpp).
inline constexpr std::string_view ac_package = "STD_1149_6_2003";

// "A, B and C": names for a message.
std::string listed_text(std::span<const std::string_view> names);

class Reading {
  public:
    // `package`: the pin map the caller asks for; empty for the file's own choice.
    Reading(const Entity& entity, std::string_view package);

    const Entity& entity() const { return entity_; }
    // The entity attribute `name` (in capitals), if the file gives it.
    const Attribute* attribute(std::string_view name) const;
    // The port called `name` in any case.
    const Port* port(std::string_view name) const;
    // The file uses `package` (given in capitals).
    bool uses(std::string_view package) const;
    std::string_view package_asked() const { return package_asked_; }
    // The package asked for cannot be had: `fault` completes a sentence
    // about the file ("has no pin map R (it has P, Q)").
    void package_fault(std::string fault) { package_fault_ = std::move(fault); }
    std::string take_package_fault() { return std::move(package_fault_); }

    void fault(int line, std::string key, std::string message);
    void fault(const StringFault& fault, std::string key);
    bool failed() const { return !faults_.empty(); }
    void note(std::string path, int line) { lines_.emplace_back(std::move(path), line); }

    // The attribute's value as a string or as a whole number, or a fault.
    const Value* string_value(const Attribute& attribute);
    std::optional<long long> number_value(const Attribute& attribute);

    std::vector<BsdlFault> take_faults() { return std::move(faults_); }
    std::vector<std::pair<std::string, int>> take_lines() { return std::move(lines_); }

  private:
    const Entity& entity_;
    std::vector<std::string> packages_;  // in capitals
    std::string package_asked_;
    std::string package_fault_;
    std::map<std::string, const Attribute*, std::less<>> attributes_;
    std::map<std::string, const Port*, std::less<>> ports_;
    std::vector<BsdlFault> faults_;
    std::vector<std::pair<std::string, int>> lines_;
};

// INSTRUCTION_LENGTH, INSTRUCTION_OPCODE and what says which register each
// instruction selects and what it does; INSTRUCTION_CAPTURE;
// IDCODE_REGISTER. `boundary_length` is the register's cells, for
// instructions that select it without being SAMPLE/PRELOAD or EXTEST.
void read_instructions(Reading& reading, std::size_t boundary_length, JtagDeviceModel& device);

// PIN_MAP with its constant, BOUNDARY_LENGTH and BOUNDARY_REGISTER.
void read_boundary(Reading& reading, JtagDeviceModel& device);

}  // namespace benchrig::bsdl

#endif
