// The shipped default bench file reads to exactly the model the library
// built in C++ before the default became a file.
#include <gtest/gtest.h>

#include <string>

#include "reference_default_bench.hpp"
#include "bench_file/bench_file.hpp"
#include "bench_file/default_bench.hpp"
#include "bench_file/default_bench_text.hpp"

namespace {

using namespace benchrig;

// Every field of the model, compared with its path in the failure message.
#define SAME(field) EXPECT_EQ(a.field, b.field) << at << "." #field

template <typename Item>
void expect_same_list(const std::vector<Item>& a, const std::vector<Item>& b,
                      const std::string& at);

void expect_same(const PropertyModel& a, const PropertyModel& b, const std::string& at) {
    SAME(name);
    SAME(type);
    SAME(default_number);
    SAME(minimum);
    SAME(maximum);
    SAME(unit);
    SAME(choices);
    SAME(default_choice);
}

void expect_same(const SignalModel& a, const SignalModel& b, const std::string& at) {
    SAME(name);
    SAME(kind);
    SAME(property);
    SAME(gate);
    SAME(source);
}

void expect_same(const InputModel& a, const InputModel& b, const std::string& at) {
    SAME(name);
    SAME(load_ohms);
}

void expect_same(const CommandModel& a, const CommandModel& b, const std::string& at) {
    SAME(header);
    SAME(action);
    SAME(property);
    SAME(fixed);
    SAME(reading);
    SAME(also_sets_property);
    SAME(also_sets_to);
}

void expect_same(const DialogueModel& a, const DialogueModel& b, const std::string& at) {
    SAME(command);
    SAME(reply);
}

void expect_same(const Placement& a, const Placement& b, const std::string& at) {
    SAME(name);
    SAME(address);
    SAME(model.identity);
    SAME(model.input_terminator);
    SAME(model.output_terminator);
    SAME(model.response_delay_ms);
    SAME(model.error_queue_capacity);
    SAME(model.initial_errors);
    SAME(model.initial_event_status);
    expect_same_list(a.model.dialogues, b.model.dialogues, at + ".dialogues");
    expect_same_list(a.model.properties, b.model.properties, at + ".properties");
    expect_same_list(a.model.signals, b.model.signals, at + ".signals");
    expect_same_list(a.model.inputs, b.model.inputs, at + ".inputs");
    expect_same_list(a.model.commands, b.model.commands, at + ".commands");
}

void expect_same(const Connection& a, const Connection& b, const std::string& at) {
    SAME(from_instrument);
    SAME(from_signal);
    SAME(to_instrument);
    SAME(to_input);
}

void expect_same(const InstructionModel& a, const InstructionModel& b, const std::string& at) {
    SAME(name);
    SAME(opcode);
    SAME(action);
}

void expect_same(const BoundaryCellModel& a, const BoundaryCellModel& b, const std::string& at) {
    SAME(function);
    SAME(pin);
    SAME(pin_number);
    SAME(safe_value);
    SAME(control);
    SAME(disable_value);
}

void expect_same(const JtagDeviceModel& a, const JtagDeviceModel& b, const std::string& at) {
    SAME(name);
    SAME(ir_length);
    SAME(idcode);
    expect_same_list(a.instructions, b.instructions, at + ".instructions");
    expect_same_list(a.boundary, b.boundary, at + ".boundary");
}

void expect_same(const PinWire& a, const PinWire& b, const std::string& at) {
    SAME(from.device);
    SAME(from.pin);
    SAME(to.device);
    SAME(to.pin);
}

void expect_same(const PortLineWire& a, const PortLineWire& b, const std::string& at) {
    SAME(board_pin.device);
    SAME(board_pin.pin);
    SAME(port_address);
    SAME(port_pin);
}

void expect_same(const ShiftRegisterModel& a, const ShiftRegisterModel& b, const std::string& at) {
    SAME(length);
    SAME(serial_in_pin);
    SAME(clock_pin);
    SAME(serial_out_pin);
    SAME(initial_contents);
}

void expect_same(const LoopbackWire& a, const LoopbackWire& b, const std::string& at) {
    SAME(from_pin);
    SAME(to_pin);
}

void expect_same(const PortModel& a, const PortModel& b, const std::string& at) {
    SAME(base_address);
    SAME(inputs_pulled_up);
    expect_same_list(a.shift_registers, b.shift_registers, at + ".shift_registers");
    expect_same_list(a.loopback_wires, b.loopback_wires, at + ".loopback_wires");
}

#undef SAME

template <typename Item>
void expect_same_list(const std::vector<Item>& a, const std::vector<Item>& b,
                      const std::string& at) {
    ASSERT_EQ(a.size(), b.size()) << at;
    for (std::size_t i = 0; i < a.size(); ++i)
        expect_same(a[i], b[i], at + "[" + std::to_string(i) + "]");
}

TEST(DefaultBenchFile, ReadsToTheModelTheLibraryBuiltInCode) {
    const ParsedBench parsed = parse_bench(default_bench_text(), default_bench_file_name);
    for (const BenchDiagnostic& d : parsed.diagnostics) ADD_FAILURE() << d.text();
    ASSERT_TRUE(parsed.model);
    const BenchModel& read = *parsed.model;
    const BenchModel reference = benchrig_test::reference_default_bench();
    expect_same_list(read.instruments, reference.instruments, "instruments");
    expect_same_list(read.connections, reference.connections, "connections");
    expect_same_list(read.jtag.chain, reference.jtag.chain, "jtag.chain");
    EXPECT_EQ(read.jtag.board.pin_device, reference.jtag.board.pin_device);
    EXPECT_EQ(read.jtag.board.undriven_level, reference.jtag.board.undriven_level);
    expect_same_list(read.jtag.board.wires, reference.jtag.board.wires, "jtag.board.wires");
    expect_same_list(read.port_line_wires, reference.port_line_wires, "port_line_wires");
    expect_same_list(read.parallel_port.ports, reference.parallel_port.ports, "parallel_ports");
}

TEST(DefaultBenchFile, IsTheDefaultBench) {
    // The library's default is that file, read once.
    const BenchModel bench = default_bench();
    ASSERT_EQ(bench.instruments.size(), 2u);
    EXPECT_EQ(bench.instruments[0].model.identity, "Benchrig,PS-3005,SIM0001,1.0");
    EXPECT_EQ(bench.jtag.chain.size(), 3u);
    EXPECT_EQ(bench.parallel_port.ports.size(), 3u);
}

}  // namespace
