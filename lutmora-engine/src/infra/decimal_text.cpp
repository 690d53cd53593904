// Shortest plain decimal text of binary32 and binary64 values.
#include "infra/decimal_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

namespace lutmora_engine {
namespace {

// The shortest digits that read back as `value` (what `std::to_chars`
// finds in scientific form), laid out positionally: fixed notation of
// `std::to_chars` would spell out every digit of a large value's binary
// expansion instead (1e20f as 100000002004087734272).
template <typename Float>
std::string shortest_fixed(Float value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    std::array<char, 64> buffer{};
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                       std::chars_format::scientific);
    const std::string_view scientific(buffer.data(), written.ptr);
    const std::size_t e = scientific.find('e');
    const bool negative = scientific.front() == '-';
    std::string digits;
    for (const char c : scientific.substr(negative ? 1 : 0, e - (negative ? 1 : 0))) {
        if (c != '.') {
            digits += c;
        }
    }
    int exponent = 0;
    const std::string_view exponent_text = scientific.substr(e + 1);
    std::from_chars(exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0),
                    exponent_text.data() + exponent_text.size(), exponent);
    // The value is 0.digits × 10^(exponent + 1).
    const int point = exponent + 1;
    std::string text = negative ? "-" : "";
    if (point <= 0) {
        text += "0.";
        text.append(static_cast<std::size_t>(-point), '0');
        text += digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        text += digits;
        text.append(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        text += digits.substr(0, static_cast<std::size_t>(point));
        text += '.';
        text += digits.substr(static_cast<std::size_t>(point));
    }
    return text;
}

} // namespace

std::string plain_decimal(float value) {
    return shortest_fixed(value);
}

std::string plain_decimal(double value) {
    return shortest_fixed(value);
}

} // namespace lutmora_engine
