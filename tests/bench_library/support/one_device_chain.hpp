// The smallest chain a bench file can have, for the tests of what else the
// file says: one device U1 with an output pin Y (1) and an input pin A (2),
// at the file's lines `jtag:` to the last cell, without its board.
#ifndef BENCHRIG_TESTS_BENCH_LIBRARY_ONE_DEVICE_CHAIN_HPP
#define BENCHRIG_TESTS_BENCH_LIBRARY_ONE_DEVICE_CHAIN_HPP

#include <string_view>

namespace benchrig::test {

inline constexpr std::string_view one_device_chain = R"(jtag:
  chain:
    - name: U1
      ir_length: 2
      instructions:
        - {name: EXTEST, opcode: "00", action: extest}
        - {name: SAMPLE, opcode: "01", action: sample_preload}
        - {name: BYPASS, opcode: "11", action: bypass}
      boundary:
        - {function: output, pin: Y, number: 1}
        - {function: input, pin: A, number: 2}
)";

}  // namespace benchrig::test

#endif
