// The tables of names and facts that enums have (families, command actions,
// cell functions, the library's calls, ...): one row per enumerator, in the
// enum's order, so that the row of an enumerator is found by indexing.
#ifndef BENCHRIG_MODEL_ENUM_TABLES_HPP
#define BENCHRIG_MODEL_ENUM_TABLES_HPP

#include <array>
#include <cstddef>

namespace benchrig {

// Whether each row of `table` stands at the index of its own enumerator,
// the row's `enumerator` member; for a static_assert beside the table.
template <typename Row, std::size_t count, typename Enum>
constexpr bool rows_in_enum_order(const std::array<Row, count>& table, Enum Row::*enumerator) {
    for (std::size_t i = 0; i < count; ++i) {
        if (static_cast<std::size_t>(table[i].*enumerator) != i) return false;
    }
    return true;
}

}  // namespace benchrig

#endif
