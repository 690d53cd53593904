// Shortest round-trip digits laid out by their decimal exponent, and
// quoted strings.
#include <fx_core/graph/json_text.hpp>

#include <base_core/shortest_decimal.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

namespace fx_core::json {
namespace {

// Writes numbers and quoted strings as JSON by appending to the caller's string. Both number
// overloads share one template and differ in the type they pass and in the exponent range written
// plainly. Strings are copied in runs, broken only at bytes that need an escape.
constexpr base_core::DecimalNotation binary64_notation{
    .lowest_plain = -5, .highest_plain = 15, .plus_sign = true, .point_zero = true};
constexpr base_core::DecimalNotation binary32_notation{
    .lowest_plain = -6, .highest_plain = 12, .plus_sign = true, .point_zero = true};

template <typename Float>
void append(std::string& out, Float value, const base_core::DecimalNotation& notation) {
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    // The value keeps its own type up to here: 0.1F gives 0.1, while widening it to double first
    // would give 0.10000000149011612.
    base_core::ShortestDecimal::of(value).append_to(out, notation);
}

} // namespace

void append_number(std::string& out, double value) {
    append(out, value, binary64_notation);
}

void append_number(std::string& out, float value) {
    append(out, value, binary32_notation);
}

void append_quoted(std::string& out, std::string_view text) {
    static constexpr std::string_view hex_digits = "0123456789abcdef";
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
    // escaped as control characters, which would spoil UTF-8 text.
    const auto plain = [](char c) {
        return c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20;
    };
    out.push_back('"');
    std::size_t at = 0;
    while (at < text.size()) {
        // The bytes that stand as they are, in one piece.
        const std::size_t run_end = static_cast<std::size_t>(
            std::find_if_not(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(), plain) -
            text.begin());
        out.append(text, at, run_end - at);
        // A run that reaches the end has no byte after it to escape, so text[run_end] must not be
        // read.
        if (run_end == text.size()) {
            break;
        }
        const char c = text[run_end];
        at = run_end + 1;
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\t':
            out.append("\\t");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '\r':
            out.append("\\r");
            break;
        default: {
            const auto byte = static_cast<unsigned char>(c);
            out.append("\\u00");
            out.push_back(hex_digits[byte >> 4]);
            out.push_back(hex_digits[byte & 0xF]);
            break;
        }
        }
    }
    out.push_back('"');
}

} // namespace fx_core::json
