// Back ends that answer every call of their family with one error: for a
// family the bench does not have (BENCHRIG_E_NO_FAMILY), and for every
// family of a bench whose file could not be loaded (BENCHRIG_E_BAD_BENCH).
// They never wait.
#ifndef BENCHRIG_ASSEMBLY_UNAVAILABLE_FAMILY_HPP
#define BENCHRIG_ASSEMBLY_UNAVAILABLE_FAMILY_HPP

#include <memory>
#include <string>

#include "bench/gpib_bus.hpp"
#include "bench/jtag_chain.hpp"
#include "bench/parallel_port.hpp"

namespace benchrig {

// `code` is the result of every call; `reason` says why, for the debug line
// and a scan's "ERROR: " text.
std::unique_ptr<GpibBus> unavailable_gpib_bus(int code, std::string reason);
std::unique_ptr<JtagChain> unavailable_jtag_chain(int code, std::string reason);
std::unique_ptr<ParallelPort> unavailable_parallel_port(int code, std::string reason);

}  // namespace benchrig

#endif
