// Compile-time check for tables indexed by an enumeration's value.
#pragma once

#include <array>
#include <cstddef>

namespace harmony_core::detail {

// True when row i of `rows` has `key` equal to the enumerator of value i, so
// that the table may be indexed by value.
template <typename Row, std::size_t N, typename Key>
constexpr bool rows_in_value_order(const std::array<Row, N>& rows, Key Row::*key) {
    for (std::size_t i = 0; i < N; ++i) {
        if (static_cast<std::size_t>(rows[i].*key) != i) {
            return false;
        }
    }
    return true;
}

} // namespace harmony_core::detail
