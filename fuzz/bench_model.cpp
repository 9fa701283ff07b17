// Bench models as a bench description file could give them: the default
// bench with a fuzzed series of edits to its plain data (JTAG devices,
// instructions, boundary cells and board wires; parallel ports, shift
// registers and loopback wires; instruments, their properties with units,
// ranges, whole numbers, formats, steps, choices and lists of choices and
// the properties coupled to them, commands with parameters, ranges and
// sample counts, noisy signals and inputs, and connections). Each simulated back end must either
// refuse the model with std::invalid_argument, as it promises, or run it: a back end built from a
// model it accepted must reset, scan, move register bytes and execute commands without fault.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "backends/simulation/simulated_gpib_bus.hpp"
#include "backends/simulation/simulated_jtag_chain.hpp"
#include "backends/simulation/simulated_parallel_port.hpp"
#include "bench/parallel_port_scan.hpp"
#include "bench_file/default_bench.hpp"
#include "fuzz_check.hpp"
#include "fuzz_input.hpp"

namespace {

using namespace benchrig;
using namespace benchrig::sim;
using benchrig::fuzz::FuzzInput;

// An element of `items` picked by the next byte, or nullptr when there is none.
template <typename Item>
Item* pick(std::vector<Item>& items, FuzzInput& input) {
    // The byte is taken even when the list is empty, so a pick costs one byte of input either way.
    // It reaches the first 256 items at most. The pointer goes stale once the list grows or
    // shrinks.
    const std::uint8_t at = input.byte();
    return items.empty() ? nullptr : &items[at % items.size()];
}

// Removes the item the next byte picks and closes the gap, so later items move down one index.
// Like pick, it takes its byte even from an empty list, where it changes nothing.
template <typename Item>
void erase_one(std::vector<Item>& items, FuzzInput& input) {
    const std::uint8_t at = input.byte();
    if (!items.empty()) items.erase(items.begin() + static_cast<std::ptrdiff_t>(at % items.size()));
}

// One line of input as an owned string, without its newline. Once the input has run out it gives
// an empty string, so names, headers and opcodes can all become empty.
std::string text(FuzzInput& input) { return std::string(input.text_until('\n')); }

// A signed byte: small numbers around every limit, negatives included.
int small(FuzzInput& input) { return static_cast<signed char>(input.byte()); }

// One of the model's own pins, so that edited wires mostly name real ones.
PinRef pin_of(JtagModel& jtag, FuzzInput& input) {
    // The device and the cell cost a byte each. An empty chain gives a default PinRef after one
    // byte, and a device without cells gives its name with an empty pin.
    JtagDeviceModel* device = pick(jtag.chain, input);
    if (device == nullptr) return {};
    BoundaryCellModel* cell = pick(device->boundary, input);
    return {device->name, cell == nullptr ? std::string() : cell->pin};
}

// Makes one edit to the chain or its board. Edits 0 to 5 work on the lists and the board as a
// whole; the others first pick a device and change something inside it.
void edit_jtag(JtagModel& jtag, std::uint8_t what, FuzzInput& input) {
    if (what == 0) {
        if (JtagDeviceModel* device = pick(jtag.chain, input)) {
            // push_back may copy an element of its own vector, but the growth can move the
            // elements and leave `device` dangling. That is why the new name goes in through
            // back().
            jtag.chain.push_back(*device);
            jtag.chain.back().name = text(input);
        }
        return;
    }
    if (what == 1) return erase_one(jtag.chain, input);
    if (what == 2) {
        jtag.board.pin_device = text(input);
        return;
    }
    if (what == 3) {
        // A braced list is evaluated left to right, so the first pin takes the earlier input
        // bytes. Both ends may come out as the same pin.
        jtag.board.wires.push_back({pin_of(jtag, input), pin_of(jtag, input)});
        return;
    }
    if (what == 4) return erase_one(jtag.board.wires, input);
    if (what == 5) {
        jtag.board.undriven_level = small(input);
        return;
    }
    // Picking the device costs a byte before the edit reads its own values. With the chain emptied
    // by earlier edits there is nothing to change.
    JtagDeviceModel* device = pick(jtag.chain, input);
    if (device == nullptr) return;
    switch (what) {
        case 6:
            device->ir_length = small(input);
            break;
        case 7: {
            // The high half comes first, each half low byte first: bytes 34 12 78 56 give
            // 0x12345678. The casts to 16 bits stop a negative half from spreading its sign over
            // the upper bits.
            const std::uint32_t high = static_cast<std::uint16_t>(input.int16());
            const std::uint32_t low = static_cast<std::uint16_t>(input.int16());
            device->idcode = (high << 16) | low;
            // The top bit doubles as the switch for a device without an IDCODE, so a code that is
            // kept is below 0x80000000.
            if ((high & 0x8000u) != 0) device->idcode.reset();
            break;
        }
        case 8:
            if (InstructionModel* instruction = pick(device->instructions, input)) {
                // The opcode may have any length and any characters; nothing here ties it to the
                // device's ir_length.
                instruction->opcode = text(input);
                instruction->action =
                    static_cast<InstructionAction>(input.byte() % instruction_actions.size());
                // A negative byte wraps to a huge length: -1 becomes the largest std::size_t. The
                // chain's constructor therefore meets absurd register lengths as well as small
                // ones.
                instruction->register_length = static_cast<std::size_t>(small(input));
            }
            break;
        case 9:
            // The name is fixed, so using this edit twice on one device gives two instructions
            // with the same name. The opcode's line is read before the action's byte.
            device->instructions.push_back(
                {"fuzzed", text(input),
                 static_cast<InstructionAction>(input.byte() % instruction_actions.size())});
            break;
        case 10:
            erase_one(device->instructions, input);
            break;
        case 11:
            if (BoundaryCellModel* cell = pick(device->boundary, input)) {
                cell->function = static_cast<CellFunction>(input.byte() % cell_functions.size());
                // The remainder keeps the sign, so both values lie between -2 and 2: -128 % 3 is
                // -2.
                cell->safe_value = small(input) % 3;
                cell->disable_value = small(input) % 3;
                cell->disable_result =
                    static_cast<DisableResult>(input.byte() % disable_results.size());
            }
            break;
        case 12:
            if (BoundaryCellModel* cell = pick(device->boundary, input)) {
                // Negative numbers, half of the range, remove the control cell. The others, up to
                // 32767, are stored without a look at the number of cells, so the index may lie
                // past the end.
                const int control = input.int16();
                if (control < 0) cell->control.reset();
                if (control >= 0) cell->control = static_cast<std::size_t>(control);
            }
            break;
        case 13:
            if (BoundaryCellModel* cell = pick(device->boundary, input)) {
                const int number = input.int16();
                cell->pin = text(input);
                if (number < 0) cell->pin_number.reset();
                if (number >= 0) cell->pin_number = static_cast<unsigned>(number);
            }
            break;
        case 14:
            // The copy goes to the end, so control indexes already in the list still mean the same
            // cells, and the copy shares the original's pin and control.
            if (BoundaryCellModel* cell = pick(device->boundary, input))
                device->boundary.push_back(*cell);
            break;
        default:
            // Control indexes are not adjusted: after cell 3 goes, an index of 5 means the cell
            // that used to be 6, or none if the list has become too short.
            erase_one(device->boundary, input);
            break;
    }
}

void edit_ports(ParallelPortModel& model, std::uint8_t what, FuzzInput& input) {
    if (what == 0) {
        // The copy keeps the base address, so until a later edit moves one of them the two ports
        // claim the same registers.
        if (PortModel* port = pick(model.ports, input)) model.ports.push_back(*port);
        return;
    }
    if (what == 1) return erase_one(model.ports, input);
    PortModel* port = pick(model.ports, input);
    if (port == nullptr) return;
    switch (what) {
        case 2:
            // Negative values reach the top of the address range.
            port->base_address = static_cast<unsigned int>(input.int16());
            port->inputs_pulled_up = (input.byte() & 1u) != 0;
            break;
        case 3:
            // The initializers run in order: two bytes of length, one byte for each of the three
            // pins, then a line of contents. The contents need not match the length.
            port->shift_registers.push_back({.length = input.int16(),
                                             .serial_in_pin = small(input),
                                             .clock_pin = small(input),
                                             .serial_out_pin = small(input),
                                             .initial_contents = text(input)});
            break;
        case 4:
            if (ShiftRegisterModel* reg = pick(port->shift_registers, input)) {
                reg->length = input.int16();
                reg->initial_contents = text(input);
            }
            break;
        case 5:
            erase_one(port->shift_registers, input);
            break;
        case 6:
            port->loopback_wires.push_back({small(input), small(input)});
            break;
        default:
            erase_one(port->loopback_wires, input);
            break;
    }
}

void edit_instruments(BenchModel& bench, std::uint8_t what, FuzzInput& input) {
    if (what == 0) {
        if (Placement* placement = pick(bench.instruments, input)) {
            bench.instruments.push_back(*placement);
            bench.instruments.back().name = text(input);
        }
        return;
    }
    if (what == 1) return erase_one(bench.instruments, input);
    if (what == 2) {
        if (Connection* connection = pick(bench.connections, input)) {
            connection->from_signal = text(input);
            connection->to_input = text(input);
        }
        return;
    }
    if (what == 3) return erase_one(bench.connections, input);
    Placement* placement = pick(bench.instruments, input);
    if (placement == nullptr) return;
    InstrumentModel& model = placement->model;
    switch (what) {
        case 4:
            placement->address = small(input);
            break;
        case 5:
            if (PropertyModel* property = pick(model.properties, input)) {
                property->type = static_cast<PropertyType>(input.byte() % 4);
                property->default_number = input.int16() / 8.0;
                property->minimum = input.int16() / 8.0;
                property->maximum = input.int16() / 8.0;
            }
            break;
        case 6:
            if (PropertyModel* property = pick(model.properties, input)) {
                property->choices.push_back(text(input));
                property->default_choice = text(input);
            }
            break;
        case 7:
            if (CommandModel* command = pick(model.commands, input)) {
                command->header = text(input);
                command->action = static_cast<CommandAction>(input.byte() % command_actions.size());
            }
            break;
        case 8:
            if (CommandModel* command = pick(model.commands, input)) {
                command->property = text(input);
                command->reading = text(input);
                command->fixed = text(input);
            }
            break;
        case 9:
            erase_one(model.commands, input);
            break;
        case 10:
            if (SignalModel* signal = pick(model.signals, input)) {
                signal->kind = static_cast<SignalKind>(input.byte() % 2);
                signal->property = text(input);
                signal->gate = text(input);
                signal->source = text(input);
            }
            break;
        case 11:
            if (PropertyModel* property = pick(model.properties, input)) {
                property->unit = text(input);
                property->ranges.clear();
                for (std::uint8_t n = input.byte() % 4; n > 0; --n)
                    property->ranges.push_back(input.int16() / 8.0);
            }
            break;
        case 12:
            if (CommandModel* command = pick(model.commands, input)) {
                if (input.byte() % 2 == 0) command->parameters.clear();
                command->parameters.push_back(text(input));
                command->range = text(input);
                command->samples = text(input);
            }
            break;
        case 13: {
            // Noise on a signal or an input, either sigma or both.
            const std::uint8_t kind = input.byte();
            NoiseModel noise;
            if ((kind & 1u) != 0) noise.sigma = input.int16() / 64.0;
            if ((kind & 2u) != 0) noise.sigma_percent = input.int16() / 64.0;
            noise.seed = input.int16();
            if ((kind & 4u) != 0) {
                if (SignalModel* signal = pick(model.signals, input)) signal->noise = noise;
            } else if (InputModel* in = pick(model.inputs, input)) {
                in->noise = noise;
            }
            break;
        }
        case 14:
            // The kinds of property coupled to others, and their couplings.
            if (PropertyModel* property = pick(model.properties, input)) {
                property->type = static_cast<PropertyType>(input.byte() % 6);
                property->data = static_cast<ChoiceData>(input.byte() % 2);
                property->reply_optional_nodes = (input.byte() & 1u) != 0;
                property->concurrent = text(input);
                property->autorange = text(input);
                property->selected_by = text(input);
                property->selects.push_back(text(input));
                property->default_choices.push_back(text(input));
                property->step = input.int16() / 64.0;
            }
            break;
        case 15: {
            // A number format, of a property or of the instrument.
            NumberFormat format;
            format.notation = static_cast<Notation>(input.byte() % notations.size());
            if (const int digits = small(input); digits >= -2) format.digits = digits;
            format.plus_sign = (input.byte() & 1u) != 0;
            format.exponent_digits = small(input);
            format.resolution = text(input);
            PropertyModel* property = pick(model.properties, input);
            if (property != nullptr && (input.byte() & 1u) != 0) {
                property->format = format;
                property->resolutions.push_back(input.int16() / 1024.0);
            } else {
                model.number_format = format;
            }
            break;
        }
        default:
            erase_one(model.properties, input);
            break;
    }
}

// Builds the chain, then resets, scans and drives pins. The try block covers construction alone:
// an exception from a later call, or of another type from the constructor, leaves the target and
// counts as a failure.
void run_jtag(const JtagModel& model) {
    std::optional<SimulatedJtagChain> built;
    try {
        built.emplace(model);
    } catch (const std::invalid_argument&) {
        return;  // refused as promised
    }
    SimulatedJtagChain& chain = *built;
    FUZZ_CHECK(chain.reset().result == BENCHRIG_OK, "an accepted chain resets");
    std::size_t instruction_bits = 0;
    // The cast needs lengths that are not negative, so the sum is taken only after the constructor
    // has accepted the model. Devices of 8 and 4 bits give 12.
    for (const JtagDeviceModel& device : model.chain)
        instruction_bits += static_cast<std::size_t>(device.ir_length);
    // First a scan as long as all the instruction registers together, then one of a single bit. A
    // scan must report exactly the bits it was given, even when they don't fill the registers.
    for (const std::size_t bits : {instruction_bits, std::size_t{1}}) {
        const std::string ones(bits, '1');
        const auto scanned = chain.scan(benchrig::ScanPath::instruction, ones);
        FUZZ_CHECK(scanned.result == static_cast<int>(bits) && scanned.scan_out.size() == bits,
                   "an instruction scan shifts every bit");
    }
    const auto data = chain.scan(benchrig::ScanPath::data, std::string(70, '0'));
    FUZZ_CHECK(data.result == 70, "a data scan shifts every bit");
    // Even pins are set to 0 and odd pins to 1. A refused pin is fine, but a pin whose read was
    // prepared must give a level. That level is not compared with the one set.
    for (unsigned int pin = 0; pin < 30; ++pin) {
        const auto set = chain.set_pin(pin, static_cast<int>(pin & 1u));
        FUZZ_CHECK(set.result == BENCHRIG_OK || set.result == BENCHRIG_E_BAD_PIN,
                   "a pin is set or refused");
        if (chain.prepare_pin_read(pin).result < 0) continue;
        const int level = chain.read_pin(pin).result;
        FUZZ_CHECK(level == 0 || level == 1, "a pin reads 0 or 1");
    }
}

void run_ports(const ParallelPortModel& model, std::string_view datain) {
    std::optional<SimulatedParallelPort> built;
    try {
        built.emplace(model);
    } catch (const std::invalid_argument&) {
        return;
    }
    SimulatedParallelPort& port = *built;
    for (const PortModel& each : model.ports) {
        for (unsigned int offset = 0; offset < 3; ++offset) {
            const unsigned int address = each.base_address + offset;
            // The read comes first because the write is made from it: 0x00 is answered with 0x2f
            // and 0xff with 0xd0. A negative result, an error, fails the check.
            const int value = port.read(address).result;
            FUZZ_CHECK(value >= 0 && value <= 0xff, "a port's register reads a byte");
            (void)port.write(address, static_cast<std::uint8_t>(value ^ 0x2f));
        }
    }
    // One output character for each input bit. The input is raw bytes, not just '0' and '1', so a
    // negative result is allowed, while a count short of the whole is not.
    std::string dataout(datain.size(), 'x');
    const auto scanned = benchrig::scan_through_pins(port, {2, 10, 3}, datain, dataout);
    FUZZ_CHECK(scanned.result < 0 || static_cast<std::size_t>(scanned.result) == datain.size(),
               "a scan shifts every bit or none");
}

void run_instruments(const BenchModel& model, std::string_view message) {
    std::optional<SimulatedGpibBus> built;
    try {
        built.emplace(model);
    } catch (const std::invalid_argument&) {
        return;
    }
    SimulatedGpibBus& bus = *built;
    for (const Placement& placement : model.instruments) {
        // Each instrument gets the fuzzed message first, then a fixed one that must still be taken
        // in full after whatever state the first left behind. An empty message must report 0
        // bytes.
        for (const std::string_view command : {message, std::string_view("*IDN?;*RST;SYST:ERR?")}) {
            FUZZ_CHECK(
                bus.write(placement.address, command).result == static_cast<int>(command.size()),
                "an instrument takes every byte");
            // Reads replies until a read fails, so that they don't pile up before the next
            // command. The limit of 64 ends the loop even if reads keep succeeding.
            for (int i = 0; i < 64 && bus.read(placement.address, 1023).result >= 0; ++i) {
            }
        }
        // The header goes out as the model spells it, pattern marks included, with one argument.
        // The results are dropped: an error reply is acceptable, a crash is not.
        for (const CommandModel& command : placement.model.commands) {
            (void)bus.write(placement.address, command.header + " 1");
            (void)bus.read(placement.address, 1023);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    BenchModel bench = default_bench();
    const std::size_t edits = input.byte() % 16;
    for (std::size_t i = 0; i < edits; ++i) {
        const std::uint8_t family = input.byte();
        const auto what = static_cast<std::uint8_t>(family >> 2);
        switch (family & 3u) {
            case 0:
                edit_jtag(bench.jtag, what % 16, input);
                break;
            case 1:
                edit_ports(bench.parallel_port, what % 8, input);
                break;
            default:
                edit_instruments(bench, what % 17, input);
                break;
        }
    }
    const std::string rest(input.rest());
    run_jtag(bench.jtag);
    run_ports(bench.parallel_port, rest);
    run_instruments(bench, rest);
    return 0;
}
