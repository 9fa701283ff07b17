// The services benchrig-serve can run, one row each.
#include <array>

#include "service.hpp"

namespace benchrig::serve {

namespace {

const std::array<ServiceRow, 0> table{};

}  // namespace

std::span<const ServiceRow> services() { return table; }

}  // namespace benchrig::serve
