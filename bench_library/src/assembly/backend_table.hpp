// The back ends, one row each in one table (backend_table.cpp), chosen by
// name for each family of a bench: a bench file's `backends:` names them,
// and every family it leaves out runs on the simulation. A row is a
// bench/backend.hpp Backend; adding a back end is its folder under
// backends/ and its row in the table (bench/backend_authors.md).
#ifndef BENCHRIG_ASSEMBLY_BACKEND_TABLE_HPP
#define BENCHRIG_ASSEMBLY_BACKEND_TABLE_HPP

#include <span>
#include <string>
#include <string_view>

#include "bench/backend.hpp"
#include "model/family.hpp"

namespace benchrig {

std::span<const Backend> backends();

// The row of `family` called `name`, or null.
const Backend* find_backend(Family family, std::string_view name);

// The names the table holds for `family`, "simulation, openocd".
std::string backend_names(Family family);

}  // namespace benchrig

#endif
