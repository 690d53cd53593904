// Reading a number from a command-line argument: the whole text must be one
// number of the type asked for, nothing before or after it.
#pragma once

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <system_error>

namespace tool_args {

template <class Number>
[[nodiscard]] std::optional<Number> parse_number(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// A real number that is also finite ("inf" and "nan" are refused).
[[nodiscard]] inline std::optional<double> parse_finite(std::string_view text) {
    const std::optional<double> value = parse_number<double>(text);
    if (!value || !std::isfinite(*value)) {
        return std::nullopt;
    }
    return value;
}

} // namespace tool_args
