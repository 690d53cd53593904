// The serialized texts of an enumeration as a table of rows in value order,
// read by one lookup.
#pragma once

#include <base_core/invariant.hpp>
#include <base_core/message_table.hpp>

#include <array>
#include <cstddef>
#include <string_view>

namespace synth_core::detail {

template <typename Enum>
struct TextRow {
    Enum value;
    std::string_view text;
};

// True when row i holds the enumerator of value i; each table proves it
// beside itself with a static_assert.
template <typename Enum, std::size_t N>
[[nodiscard]] constexpr bool text_rows_in_order(const std::array<TextRow<Enum>, N>& rows) {
    return base_core::rows_in_order(rows, &TextRow<Enum>::value);
}

// The text of `value`. A value past the table (only a decoder of raw bytes
// could make one) is a program fault.
template <typename Enum, std::size_t N>
[[nodiscard]] constexpr std::string_view text_in(const std::array<TextRow<Enum>, N>& rows,
                                                 Enum value) {
    const auto index = static_cast<std::size_t>(value);
    LUTMORA_INVARIANT(index < N, "every serialized enumerator has its text row");
    return rows[index].text;
}

} // namespace synth_core::detail
