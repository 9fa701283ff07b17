// What a bench file's reader says of a key a mapping does not take: the
// valid key it most likely meant (a typo, another spelling), the project's
// name for a key that users of other instrument tools bring along (PyVISA's
// read_termination, pyvisa-sim's q and r), or else the keys that mapping
// takes.
#ifndef BENCHRIG_BENCH_FILE_KEY_HINTS_HPP
#define BENCHRIG_BENCH_FILE_KEY_HINTS_HPP

#include <string>
#include <string_view>
#include <vector>

namespace benchrig {

// The diagnostic's message for `key`, which is not among `valid`, the keys
// of the mapping it is written in: "unknown key" and its hint.
std::string unknown_key_message(std::string_view key, const std::vector<std::string>& valid);

}  // namespace benchrig

#endif
