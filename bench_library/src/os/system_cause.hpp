// What the system says of an errno value, for the lines that tell why
// something failed.
#ifndef BENCHRIG_OS_SYSTEM_CAUSE_HPP
#define BENCHRIG_OS_SYSTEM_CAUSE_HPP

#include <string>

namespace benchrig {

// What the system says of `error`, as the rest of a sentence: "connection refused".
std::string system_cause(int error);

}  // namespace benchrig

#endif
