// A processor's values with a few of them changed: the dynamics tests start
// from the descriptor defaults and change what a case is about.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <utility>

namespace fx_core::testing {

template <typename T, std::size_t N>
[[nodiscard]] std::array<T, N>
with_changes(const std::array<T, N>& values,
             std::initializer_list<std::pair<std::size_t, T>> changes) {
    std::array<T, N> changed = values;
    for (const auto& [index, value] : changes) {
        changed.at(index) = value;
    }
    return changed;
}

} // namespace fx_core::testing
