// The reference that tests hold number texts to: the standard library's
// std::from_chars, which rounds a decimal of any length correctly to the
// nearest value of the asked width, and the shortness of a written text,
// judged by reading its shorter neighbours back the same way.
#pragma once

#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace base_core::testing {

// How std::from_chars reads the whole of `text` as a Float: the value, or
// nullopt when it does not take every byte or finds the magnitude out of
// range (rounding to zero or beyond the largest finite value).
template <class Float>
[[nodiscard]] std::optional<Float> reference_reading(std::string_view text) {
    Float value{};
    const auto read = std::from_chars(text.data(), text.data() + text.size(), value);
    if (read.ec != std::errc{} || read.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The bits of a value, so that -0.0 and 0.0 differ.
template <class Float>
[[nodiscard]] auto bits_of(Float value) noexcept {
    using Bits = std::conditional_t<sizeof(Float) == 4, std::uint32_t, std::uint64_t>;
    return std::bit_cast<Bits>(value);
}

// Why `text` is not the shortest decimal that reads back as exactly `value`
// (empty when it is): it must read back to the same bits, and neither decimal
// with one significant digit fewer around it (truncated, or truncated and
// raised by one in its last place) may. Any shorter decimal in the value's
// rounding interval would make one of those two lie in it too. `text` is a
// JSON-style number: optional '-', digits, optional fraction and exponent.
template <class Float>
[[nodiscard]] std::string shortest_round_trip_fault(std::string_view text, Float value) {
    const auto read = reference_reading<Float>(text);
    if (!read || bits_of(*read) != bits_of(value)) {
        return "the text does not read back as the same bits";
    }
    std::size_t at = 0;
    const bool negative = !text.empty() && text.front() == '-';
    at += negative ? 1 : 0;
    // The significant digits, and the power of ten of the last digit read.
    std::string digits;
    long long last_place = 0;
    bool in_fraction = false;
    for (; at < text.size() && text[at] != 'e' && text[at] != 'E'; ++at) {
        if (text[at] == '.') {
            in_fraction = true;
            continue;
        }
        if (!digits.empty() || text[at] != '0') {
            digits += text[at];
        }
        last_place -= in_fraction ? 1 : 0;
    }
    long long exponent = 0;
    if (at < text.size()) {
        const std::string_view power = text.substr(at + 1);
        const std::size_t skip = !power.empty() && power.front() == '+' ? 1 : 0;
        std::from_chars(power.data() + skip, power.data() + power.size(), exponent);
    }
    // Integer digits count from the units: the place of the last one is 0.
    long long place = last_place + exponent;
    while (digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
        ++place;
    }
    if (digits.size() <= 1) {
        return {};
    }
    std::string truncated = digits.substr(0, digits.size() - 1);
    const long long shorter_place = place + 1;
    std::string raised = truncated;
    std::size_t carry = raised.size();
    while (carry > 0 && raised[carry - 1] == '9') {
        raised[--carry] = '0';
    }
    if (carry == 0) {
        raised.insert(raised.begin(), '1');
    } else {
        ++raised[carry - 1];
    }
    const std::string sign = negative ? "-" : "";
    for (const std::string& candidate : {truncated, raised}) {
        const std::string shorter = sign + candidate + "e" + std::to_string(shorter_place);
        const auto again = reference_reading<Float>(shorter);
        if (again && bits_of(*again) == bits_of(value)) {
            return "the shorter " + shorter + " reads back as the same value";
        }
    }
    return {};
}

} // namespace base_core::testing
