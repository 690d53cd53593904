// Pieces shared by the display and debug forms of the synthesis error records.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace synth_core::debug_text {

// One variant of an error record: its debug name and its fixed display text
// (the whole sentence for a variant without payload, the leading piece for a
// variant that appends one; empty where the payload is the whole display).
struct VariantRow {
    std::string_view name;
    std::string_view text;
};

// A text as debug forms show it: in double quotes, with quotes and
// backslashes escaped by a backslash.
[[nodiscard]] std::string quoted(std::string_view text);

// "Some(value)" or "None".
template <class Number>
[[nodiscard]] std::string optional_number(const std::optional<Number>& value) {
    if (!value) {
        return "None";
    }
    return fmt::format("Some({})", static_cast<std::uint64_t>(*value));
}

// The platform's I/O error as a debug record: category, value and message.
[[nodiscard]] std::string error_code(const std::error_code& error);

} // namespace synth_core::debug_text
