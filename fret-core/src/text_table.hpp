// Display texts kept as a table indexed by an enumeration.
#pragma once

#include <base_core/invariant.hpp>

#include <cstddef>
#include <string_view>

namespace fret_core {

// The text of `value` in `table`, whose rows follow the enumerators in
// declaration order. A value without a row is a program fault.
template <typename Enum, std::size_t Rows>
[[nodiscard]] std::string_view text_of(Enum value, const std::string_view (&table)[Rows]) {
    const auto index = static_cast<std::size_t>(value);
    LUTMORA_INVARIANT(index < Rows, "every enumerator has a row in its text table");
    return table[index];
}

} // namespace fret_core
