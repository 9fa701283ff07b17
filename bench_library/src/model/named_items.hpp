// Looking up the named items of a model (instruments, properties, signals,
// devices, ...) by their names.
#ifndef BENCHRIG_MODEL_NAMED_ITEMS_HPP
#define BENCHRIG_MODEL_NAMED_ITEMS_HPP

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace benchrig {

// The index of the first item of `items` called `name`, if there is one.
template <typename Item>
std::optional<std::size_t> index_of(const std::vector<Item>& items, std::string_view name) {
    const auto found = std::find_if(items.begin(), items.end(),
                                    [&](const Item& item) { return item.name == name; });
    if (found == items.end()) return std::nullopt;
    return static_cast<std::size_t>(found - items.begin());
}

}  // namespace benchrig

#endif
