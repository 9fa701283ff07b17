// The DB-25 connector of a PC parallel port in its standard layout: which
// bit of which register each signal pin belongs to. Every back end and the
// bit-banged scan read the connector through this one table.
#ifndef BENCHRIG_MODEL_DB25_PINS_HPP
#define BENCHRIG_MODEL_DB25_PINS_HPP

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace benchrig {

// A register's offset from the port's base address.
enum class PortRegister : unsigned { data = 0, status = 1, control = 2 };

// As seen from the PC. Data pins are outputs until control bit 5 turns
// them into inputs.
enum class PinDirection { output, input };

struct Db25Pin {
    int pin = 0;
    std::string_view name{};
    PortRegister reg = PortRegister::data;
    int bit = 0;
    PinDirection direction = PinDirection::output;
    bool inverted = false;  // the register bit is 1 while the pin is low
};

inline constexpr int db25_pin_count = 25;
inline constexpr int db25_first_ground_pin = 18;  // pins 18 to 25 are ground

// The control register bits that drive pins: nStrobe, nAutoFeed, nInit and
// nSelectIn.
inline constexpr std::uint8_t control_line_bits = 0x0f;
// The control register bit that turns the data pins into inputs. Bit 4,
// the interrupt enable, drives no pin and is only kept.
inline constexpr std::uint8_t control_data_input = 1u << 5;
// Bits 6 and 7 of the control register and 0 to 2 of the status register
// are reserved: they read 0 and ignore writes.
inline constexpr std::uint8_t control_used_bits = 0x3f;
inline constexpr std::uint8_t status_used_bits = 0xf8;

// The signal pins 1 to 17, in pin order.
std::span<const Db25Pin> db25_signal_pins();

// The signal pin `pin`, or nullptr for a ground pin or a number that is no pin.
const Db25Pin* db25_pin(int pin);

inline constexpr std::uint8_t register_offset(PortRegister reg) {
    return static_cast<std::uint8_t>(reg);
}

// The pin's level as its register value `value` sets or shows it.
inline constexpr bool pin_level(const Db25Pin& pin, std::uint8_t value) {
    return (((value >> pin.bit) & 1u) != 0) != pin.inverted;
}

// `value` with the pin's bit changed so that the pin is at `level`.
inline constexpr std::uint8_t with_pin_level(const Db25Pin& pin, std::uint8_t value, bool level) {
    const auto mask = static_cast<std::uint8_t>(1u << pin.bit);
    return level != pin.inverted ? static_cast<std::uint8_t>(value | mask)
                                 : static_cast<std::uint8_t>(value & ~mask);
}

// The level of every pin, indexed by pin number (index 0 is unused).
using PinLevels = std::array<bool, db25_pin_count + 1>;

}  // namespace benchrig

#endif
