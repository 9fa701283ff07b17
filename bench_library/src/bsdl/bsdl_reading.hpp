// What the parts of the BSDL reader share while they read one file: the
// entity, its ports, the attributes by name, the faults found so far and
// the lines the model's parts came from.
#ifndef BENCHRIG_BSDL_BSDL_READING_HPP
#define BENCHRIG_BSDL_BSDL_READING_HPP

#include <map>
#include <optional>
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

class Reading {
  public:
    explicit Reading(const Entity& entity);

    const Entity& entity() const { return entity_; }
    // The entity attribute `name` (in capitals), if the file gives it.
    const Attribute* attribute(std::string_view name) const;
    // The port called `name` in any case.
    const Port* port(std::string_view name) const;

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
