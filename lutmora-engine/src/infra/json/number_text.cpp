// Shortest round-trip decimal text for binary32 and binary64 values: the
// fewest digits that read back as the same value, positional from 1e-5 up to
// below 1e16 (binary64) or 1e13 (binary32, whose 24-bit significand carries
// fewer significant digits), with ".0" after an integral value; exponent
// form without a "+" elsewhere.
#include <lutmora_engine/infra/json/number_text.hpp>

#include <base_core/shortest_decimal.hpp>

namespace lutmora_engine::json {
namespace {

constexpr base_core::DecimalNotation binary64_notation{
    .lowest_plain = -5, .highest_plain = 15, .plus_sign = false, .point_zero = true};
constexpr base_core::DecimalNotation binary32_notation{
    .lowest_plain = -5, .highest_plain = 12, .plus_sign = false, .point_zero = true};

} // namespace

void append_binary64(std::string& out, double value) {
    base_core::ShortestDecimal::of(value).append_to(out, binary64_notation);
}

void append_binary32(std::string& out, float value) {
    base_core::ShortestDecimal::of(value).append_to(out, binary32_notation);
}

std::string binary64_text(double value) {
    std::string text;
    append_binary64(text, value);
    return text;
}

} // namespace lutmora_engine::json
