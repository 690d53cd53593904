// Shortest round-trip decimal text for binary32 and binary64 values.
//
// std::to_chars in scientific form without a precision yields the shortest
// digit string d1.d2...dn × 10^e that parses back to the same value (the
// round-trip guarantee of the standard); this file only lays those digits out.
// With kk = e + 1 the value lies in [10^(kk-1), 10^kk): digits with trailing
// zeros and ".0" while the value is integral and kk is within the positional
// limit, a decimal point inside the digits below that, "0.000ddd" down to
// 1e-5, and exponent form elsewhere.
#include <lutmora_engine/infra/json/number_text.hpp>

#include <base_core/invariant.hpp>

#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

namespace lutmora_engine::json {
namespace {

// Largest kk written positionally: binary64 up to 10^16, binary32 up to
// 10^13 (its 24-bit significand carries fewer significant digits).
constexpr int binary64_positional_limit = 16;
constexpr int binary32_positional_limit = 13;
// Smallest kk written positionally: 1e-5 has kk = -4.
constexpr int smallest_positional_kk = -4;

template <class Float>
void append_shortest(std::string& out, Float value, int positional_limit) {
    LUTMORA_INVARIANT(std::isfinite(value), "only finite numbers are written as decimal text");
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    LUTMORA_INVARIANT(result.ec == std::errc(), "a shortest float text fits in 64 bytes");
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    if (text.front() == '-') {
        out += '-';
        text.remove_prefix(1);
    }
    const std::size_t e_position = text.find('e');
    const std::string_view mantissa = text.substr(0, e_position);
    std::string_view exponent_text = text.substr(e_position + 1);
    if (exponent_text.front() == '+') {
        exponent_text.remove_prefix(1);
    }
    int exponent = 0;
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

    std::string digits(1, mantissa.front());
    if (mantissa.size() > 2) {
        digits += mantissa.substr(2);
    }
    const int length = static_cast<int>(digits.size());
    const int kk = exponent + 1;
    const int k = kk - length;
    if (k >= 0 && kk <= positional_limit) {
        out += digits;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
        return;
    }
    if (kk > 0 && kk <= positional_limit) {
        out.append(digits, 0, static_cast<std::size_t>(kk));
        out += '.';
        out.append(digits, static_cast<std::size_t>(kk));
        return;
    }
    if (kk >= smallest_positional_kk && kk <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
        return;
    }
    out += digits.front();
    if (length > 1) {
        out += '.';
        out.append(digits, 1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
}

} // namespace

void append_binary64(std::string& out, double value) {
    append_shortest(out, value, binary64_positional_limit);
}

void append_binary32(std::string& out, float value) {
    append_shortest(out, value, binary32_positional_limit);
}

std::string binary64_text(double value) {
    std::string text;
    append_binary64(text, value);
    return text;
}

} // namespace lutmora_engine::json
