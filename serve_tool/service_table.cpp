// The table of the services benchrig-serve can run, from their list.
#include <array>

#include "service.hpp"

namespace benchrig::serve {

namespace {

#define BENCHRIG_SERVICE_ENTRY(name) &name##_service,
constexpr std::array table{BENCHRIG_SERVICES(BENCHRIG_SERVICE_ENTRY)};
#undef BENCHRIG_SERVICE_ENTRY

}  // namespace

std::span<const ServiceRow* const> services() { return table; }

}  // namespace benchrig::serve
