// Numbers written in hexadecimal the way debug lines and messages show
// I/O addresses and register bytes.
#ifndef BENCHRIG_TEXT_HEX_TEXT_HPP
#define BENCHRIG_TEXT_HEX_TEXT_HPP

#include <string>

namespace benchrig {

// "0x" and at least `digits` upper-case hex digits: hex_text(0x3bc, 3) is "0x3BC".
std::string hex_text(unsigned int value, int digits);

}  // namespace benchrig

#endif
