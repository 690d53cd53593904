// The fewest decimal digits that read back as a binary64 or binary32 value,
// and the notations the program writes them in: each document writer and
// the plain numbers of sentences and receipts choose where their exponent
// form begins and whether an integral value carries ".0".
#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <string>
#include <string_view>

namespace base_core {

// Where a value is written positionally and how its other forms look. The
// value being d1.d2…dn × 10^e: for lowest_plain <= e <= highest_plain it is
// written without an exponent ("0.00025", "1.5", "120"), otherwise as the
// first digit, "." and the other digits when there are any, "e" and the
// exponent ("2.5e-7", "1e16").
struct DecimalNotation {
    int lowest_plain = INT_MIN;
    int highest_plain = INT_MAX;
    // A positive exponent written with "+" ("1e+16").
    bool plus_sign = false;
    // An integral value written positionally ends in ".0" ("120.0").
    bool point_zero = false;
};

// A finite value as (negative ? -1 : 1) × d1.d2…dn × 10^exponent, where
// d1…dn are the fewest digits whose correctly rounded reading (to the value's
// own width) is exactly the value. No trailing zero; zero is the single digit
// "0" with exponent 0, its sign kept in `negative`.
class ShortestDecimal {
public:
    // Precondition: `value` is finite.
    [[nodiscard]] static ShortestDecimal of(double value) noexcept;
    [[nodiscard]] static ShortestDecimal of(float value) noexcept;

    [[nodiscard]] bool negative() const noexcept { return negative_; }
    [[nodiscard]] std::string_view digits() const noexcept { return {digits_.data(), count_}; }
    [[nodiscard]] int exponent() const noexcept { return exponent_; }

    // Appends the value in `notation`, "-" first when negative (so negative
    // zero is "-0", "-0.0" with `point_zero`).
    void append_to(std::string& out, const DecimalNotation& notation) const;

private:
    template <class Float>
    [[nodiscard]] static ShortestDecimal of_width(Float value) noexcept;

    // 17 digits identify every binary64 value, 9 every binary32 value.
    std::array<char, 17> digits_{};
    std::size_t count_ = 0;
    int exponent_ = 0;
    bool negative_ = false;
};

// The shortest digits in plain notation, never an exponent: 0.98f is
// "0.98", 1e-7 is "0.0000001", 1e20f is "100000000000000000000", zero is "0"
// (negative zero "-0"), an integral value has no ".0"; NaN is "NaN" and the
// infinities "inf" and "-inf".
[[nodiscard]] std::string plain_decimal(double value);
[[nodiscard]] std::string plain_decimal(float value);

} // namespace base_core
