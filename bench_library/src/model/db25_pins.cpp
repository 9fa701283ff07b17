#include "model/db25_pins.hpp"

namespace benchrig {

namespace {

using enum PortRegister;
using enum PinDirection;

constexpr std::array<Db25Pin, db25_first_ground_pin - 1> pins = {{
    {.pin = 1, .name = "nStrobe", .reg = control, .bit = 0, .direction = output, .inverted = true},
    {.pin = 2, .name = "D0", .reg = data, .bit = 0, .direction = output},
    {.pin = 3, .name = "D1", .reg = data, .bit = 1, .direction = output},
    {.pin = 4, .name = "D2", .reg = data, .bit = 2, .direction = output},
    {.pin = 5, .name = "D3", .reg = data, .bit = 3, .direction = output},
    {.pin = 6, .name = "D4", .reg = data, .bit = 4, .direction = output},
    {.pin = 7, .name = "D5", .reg = data, .bit = 5, .direction = output},
    {.pin = 8, .name = "D6", .reg = data, .bit = 6, .direction = output},
    {.pin = 9, .name = "D7", .reg = data, .bit = 7, .direction = output},
    {.pin = 10, .name = "nAck", .reg = status, .bit = 6, .direction = input},
    {.pin = 11, .name = "Busy", .reg = status, .bit = 7, .direction = input, .inverted = true},
    {.pin = 12, .name = "Paper-Out", .reg = status, .bit = 5, .direction = input},
    {.pin = 13, .name = "Select", .reg = status, .bit = 4, .direction = input},
    {.pin = 14,
     .name = "nAutoFeed",
     .reg = control,
     .bit = 1,
     .direction = output,
     .inverted = true},
    {.pin = 15, .name = "nError", .reg = status, .bit = 3, .direction = input},
    {.pin = 16, .name = "nInit", .reg = control, .bit = 2, .direction = output},
    {.pin = 17,
     .name = "nSelectIn",
     .reg = control,
     .bit = 3,
     .direction = output,
     .inverted = true},
}};

// The register bits the pins of `reg` use.
constexpr std::uint8_t pin_bits(PortRegister reg) {
    std::uint8_t bits = 0;
    for (const Db25Pin& pin : pins) {
        if (pin.reg == reg) bits = static_cast<std::uint8_t>(bits | (1u << pin.bit));
    }
    return bits;
}
static_assert(pin_bits(control) == control_line_bits);
static_assert(pin_bits(status) == status_used_bits);

}  // namespace

std::span<const Db25Pin> db25_signal_pins() { return pins; }

const Db25Pin* db25_pin(int pin) {
    if (pin < 1 || pin >= db25_first_ground_pin) return nullptr;
    return &pins[static_cast<std::size_t>(pin - 1)];
}

}  // namespace benchrig
