// Writes reply numbers from the decimal digits to_chars gives, exactly
// rounded, so that an engineering mantissa (10E-3) is the number's own
// digits rather than the digits of a quotient by a power of ten.
#include "backends/simulation/number_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace benchrig::sim {

namespace {

// A finite number as to_chars writes it with `significant` digits: its
// digits without the point, and the exponent of the first.
struct Decimal {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

Decimal decimal(double value, int significant) {
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, value,
                                       std::chars_format::scientific, std::max(significant - 1, 0));
    Decimal d;
    const char* p = text;
    if (*p == '-') {
        d.negative = true;
        ++p;
    }
    for (; p < written.ptr && *p != 'e'; ++p) {
        if (*p != '.') d.digits += *p;
    }
    // "e+05", "e-100": what follows the 'e' is a plain decimal integer,
    // up to the end of what to_chars wrote (the text has no NUL).
    const char* exponent = p + 1 + (p[1] == '+' ? 1 : 0);
    std::from_chars(exponent, written.ptr, d.exponent);
    return d;
}

int floor_to_three(int exponent) {
    return exponent >= 0 ? exponent / 3 * 3 : -((2 - exponent) / 3 * 3);
}

// The digits after the point that reach `resolution` when the first digit
// before it stands for 10^exponent.
int decimals_to(double resolution, int exponent) {
    const int place = static_cast<int>(std::floor(std::log10(resolution) + 1e-9));
    return std::clamp(exponent - place, 0, most_format_digits);
}

void append_exponent(std::string& text, int exponent, int width) {
    text += 'E';
    text += exponent < 0 ? '-' : '+';
    const std::string digits = std::to_string(std::abs(exponent));
    if (static_cast<int>(digits.size()) < width)
        text.append(static_cast<std::size_t>(width) - digits.size(), '0');
    text += digits;
}

}  // namespace

std::string number_text(double value, const NumberFormat& format,
                        std::optional<double> resolution) {
    if (value == 0.0) value = 0.0;  // no "-0"
    std::string text = format.plus_sign && !std::signbit(value) ? "+" : "";
    const int digits = std::clamp(format.digits.value_or(6), 0, most_format_digits);
    if (format.notation == Notation::fixed) {
        char written[400];
        const int decimals = resolution ? decimals_to(*resolution, 0) : digits;
        const auto end = std::to_chars(written, written + sizeof written, value,
                                       std::chars_format::fixed, decimals);
        return text + std::string(written, end.ptr);
    }
    const auto shown_for = [&](int exponent) {
        return format.notation == Notation::engineering ? floor_to_three(exponent) : exponent;
    };
    const auto decimals_for = [&](int shown) {
        return resolution ? decimals_to(*resolution, shown) : digits;
    };
    int exponent = decimal(value, 17).exponent;  // of the first digit
    int shown = shown_for(exponent);             // the exponent written
    Decimal d = decimal(value, exponent - shown + 1 + decimals_for(shown));
    if (d.exponent != exponent) {
        // Rounding carried into the next power of ten (9.9996 to 10.000):
        // a 1 and zeros, as many as that power's digits come to.
        exponent = d.exponent;
        shown = shown_for(exponent);
        d.digits = "1" + std::string(
                             static_cast<std::size_t>(exponent - shown + decimals_for(shown)), '0');
    }
    if (d.negative) text += '-';
    const std::size_t whole = static_cast<std::size_t>(exponent - shown + 1);
    text.append(d.digits, 0, whole);
    if (d.digits.size() > whole) text += '.' + d.digits.substr(whole);
    append_exponent(text, shown, format.exponent_digits);
    return text;
}

std::size_t longest_number_text(const NumberFormat& format) {
    // A sign, three digits before the point (one in scientific notation),
    // the point and the digits after it, and an exponent of up to three
    // digits with its letter and sign (a double's reach to 1E-324).
    const int before = format.notation == Notation::engineering ? 3 : 1;
    const int after = format.resolution.empty() ? format.digits.value_or(6) : most_format_digits;
    return static_cast<std::size_t>(1 + before + 1 + after + 2 +
                                    std::max(format.exponent_digits, most_exponent_digits));
}

}  // namespace benchrig::sim
