// The pins of the default board's device, BR-PX24, by package pin number,
// as the library's header lists them.
#ifndef BENCHRIG_TESTS_DEFAULT_BOARD_PINS_HPP
#define BENCHRIG_TESTS_DEFAULT_BOARD_PINS_HPP

namespace benchrig_test::px24 {

// Inputs IN0-IN7 on pins 1-8; IN0-IN4 are wired, IN5-IN7 are not.
inline constexpr unsigned in0 = 1, in1 = 2, in2 = 3, in3 = 4, in4 = 5, in5 = 6, in7 = 8;
// Outputs OUT0-OUT7 on pins 11-18; OUT0 drives IN0, OUT1 IN1, OUT2 BIO1.
inline constexpr unsigned out0 = 11, out1 = 12, out2 = 13, out5 = 16;
// Tri-state outputs (TSO0 drives IN2) and bidirectional pins (BIO0 drives IN3).
inline constexpr unsigned tso0 = 21, tso1 = 22, bio0 = 25, bio1 = 26;

}  // namespace benchrig_test::px24

#endif
