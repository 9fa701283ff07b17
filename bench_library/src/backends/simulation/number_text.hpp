// Numbers as an instrument writes them in its replies: IEEE 488.2's NR3
// (scientific), NR2 (fixed) or engineering notation, with the digits, sign
// and exponent width of the instrument's own format, or to the resolution
// of the range it is on.
#ifndef BENCHRIG_BACKENDS_SIMULATION_NUMBER_TEXT_HPP
#define BENCHRIG_BACKENDS_SIMULATION_NUMBER_TEXT_HPP

#include <cstddef>
#include <optional>
#include <string>

#include "model/bench_model.hpp"

namespace benchrig::sim {

// The most digits a format writes after the point: with three before it,
// 15 significant digits, which a double holds, so a number written reads
// back as the same text.
inline constexpr int most_format_digits = 12;
// The widest exponent a format asks for; a wider one is written whole.
inline constexpr int most_exponent_digits = 3;

// `value` written as `format` says; with `resolution` (the resolution of the
// range the format's `resolution` property is on) with as many digits after
// the point as reach it, at most most_format_digits. A finite value only.
std::string number_text(double value, const NumberFormat& format,
                        std::optional<double> resolution = std::nullopt);

// The longest text `format` writes for any finite number, when its notation
// is scientific or engineering (a fixed notation writes every integer digit).
std::size_t longest_number_text(const NumberFormat& format);

}  // namespace benchrig::sim

#endif
