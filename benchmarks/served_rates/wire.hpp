// What the served-rate benchmark's client and floor server both speak:
// the query they exchange and its reply, and the VXI-11 messages of a
// query (the project's own protocols/, so that both sides frame them as
// benchrig-serve does).
#ifndef BENCHRIG_BENCHMARKS_SERVED_RATES_WIRE_HPP
#define BENCHRIG_BENCHMARKS_SERVED_RATES_WIRE_HPP

#include <string_view>

namespace served_rates {

inline constexpr std::string_view query = "*IDN?\n";
// The built-in bench's supply, as benchrig-serve answers it.
inline constexpr std::string_view reply = "Benchrig,PS-3005,SIM0001,1.0\n";

}  // namespace served_rates

#endif
