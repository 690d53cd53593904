// Shortest round-trip digits laid out by their decimal exponent, and
// quoted strings.
#include <fx_core/graph/json_text.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace fx_core::json {
namespace {

struct ExponentRange {
    int lowest;
    int highest;
};

constexpr ExponentRange binary64_plain{-5, 15};
constexpr ExponentRange binary32_plain{-6, 12};

// `scientific` is to_chars' shortest scientific form of a finite non-zero
// magnitude: d[.ddd]e±XX.
void lay_out(std::string& out, std::string_view scientific, ExponentRange plain) {
    const std::size_t e_at = scientific.find('e');
    std::string digits(1, scientific[0]);
    if (e_at > 1) {
        digits.append(scientific.substr(2, e_at - 2));
    }
    const int exponent = std::atoi(std::string(scientific.substr(e_at + 1)).c_str());
    if (exponent < plain.lowest || exponent > plain.highest) {
        out.push_back(digits[0]);
        if (digits.size() > 1) {
            out.push_back('.');
            out.append(digits, 1);
        }
        out.push_back('e');
        out.push_back(exponent < 0 ? '-' : '+');
        out.append(std::to_string(std::abs(exponent)));
        return;
    }
    if (exponent < 0) {
        out.append("0.");
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out.append(digits);
        return;
    }
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= whole) {
        out.append(digits);
        out.append(whole - digits.size(), '0');
        out.append(".0");
        return;
    }
    out.append(digits, 0, whole);
    out.push_back('.');
    out.append(digits, whole);
}

template <typename Float>
void append(std::string& out, Float value, ExponentRange plain) {
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    if (std::signbit(value)) {
        out.push_back('-');
        value = -value;
    }
    if (value == 0) {
        out.append("0.0");
        return;
    }
    std::array<char, 64> buffer{};
    const auto [end, status] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                             std::chars_format::scientific);
    LUTMORA_INVARIANT(status == std::errc{}, "64 bytes hold every shortest number form");
    lay_out(out, std::string_view(buffer.data(), end), plain);
}

} // namespace

void append_number(std::string& out, double value) {
    append(out, value, binary64_plain);
}

void append_number(std::string& out, float value) {
    append(out, value, binary32_plain);
}

void append_quoted(std::string& out, std::string_view text) {
    static constexpr std::string_view hex_digits = "0123456789abcdef";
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
