// BSDL files: any text read as a device's BSDL file. The reader must never
// throw or abort, must give either a device or faults, each fault on a line
// of the text, and a device it gives that holds together as IEEE 1149.1
// asks must run as a simulated device: reset, an IR scan that captures what
// the file says, a DR scan through each instruction's register, EXTEST.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "backends/simulation/simulated_jtag_device.hpp"
#include "bsdl/bsdl_reader.hpp"
#include "fuzz_check.hpp"
#include "model/jtag_rules.hpp"

namespace {

// Pins that read what the device drives, else 1.
class Echo final : public benchrig::sim::PinLevels {
  public:
    explicit Echo(const benchrig::sim::SimulatedJtagDevice*& device) : device_(device) {}
    bool level(std::size_t cell) const override {
        const auto driven = device_->driven(cell);
        return driven.value_or(device_->held(cell).value_or(true));
    }

  private:
    const benchrig::sim::SimulatedJtagDevice*& device_;
};

// Shifts `bits` (bit 0 first) through the path TMS `to_shift` leads to and
// back to Run-Test/Idle, and gives what came out.
std::string scan(benchrig::sim::SimulatedJtagDevice& device, const Echo& pins,
                 std::string_view to_shift, const std::string& bits) {
    for (const char tms : to_shift) device.clock(tms == '1', false, pins);
    std::string out;
    for (std::size_t i = 0; i < bits.size(); ++i)
        out += device.clock(i + 1 == bits.size(), bits[i] == '1', pins) ? '1' : '0';
    device.clock(true, false, pins);   // Update
    device.clock(false, false, pins);  // Run-Test/Idle
    return out;
}

// The name after the text's first "constant ", for a package to ask for.
std::string first_constant(std::string_view text) {
    const std::size_t at = text.find("constant ");
    if (at == std::string_view::npos) return "";
    std::string name;
    for (std::size_t i = at + 9; i < text.size() && name.size() < 64; ++i) {
        const char c = text[i];
        if (!(c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
              (c >= 'a' && c <= 'z')))
            break;
        name += c;
    }
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The file's own choice of pin map, or, where it makes none, its first.
    benchrig::ReadBsdl read = benchrig::read_bsdl(text);
    if (!read.device) {
        if (const std::string package = first_constant(text); !package.empty())
            read = benchrig::read_bsdl(text, package);
    }
    FUZZ_CHECK(read.device.has_value() == (read.faults.empty() && read.package_fault.empty()),
               "a file gives a device exactly when it has no faults");
    const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    for (const benchrig::BsdlFault& fault : read.faults) {
        FUZZ_CHECK(fault.line >= 1 && fault.line <= lines, "a fault is on a line of the file");
        FUZZ_CHECK(!fault.message.empty(), "a fault says what is wrong");
    }
    if (!read.device) return 0;
    for (const auto& [part, line] : read.lines)
        FUZZ_CHECK(line >= 1 && line <= lines,
                   "a part of the device was read from a line of the file");
    benchrig::JtagDeviceModel model = *read.device;
    model.name = "fuzzed";
    benchrig::ModelFaults faults;
    benchrig::check_device(model, "", faults);
    if (!faults.empty()) return 0;
    // What the rules accept, the simulation runs.
    benchrig::sim::SimulatedJtagDevice device(model);
    const benchrig::sim::SimulatedJtagDevice* self = &device;
    const Echo pins(self);
    for (int i = 0; i < 5; ++i) device.clock(true, false, pins);
    device.clock(false, false, pins);
    const auto ir_length = static_cast<std::size_t>(model.ir_length);
    const std::string captured = scan(device, pins, "1100", std::string(ir_length, '1'));
    FUZZ_CHECK(captured.substr(0, 2) == "10", "Capture-IR loads ...01, bit 0 first");
    for (const benchrig::InstructionModel& instruction : model.instructions) {
        std::string opcode(instruction.opcode.rbegin(), instruction.opcode.rend());
        scan(device, pins, "1100", opcode);
        FUZZ_CHECK(device.instruction() == instruction.action, "an opcode selects its instruction");
        scan(device, pins, "100",
             std::string(std::min<std::size_t>(model.boundary.size() + 40, 300), '1'));
    }
    return 0;
}
