// Shortest digits from the standard's round-trip conversion, laid out.
#include <base_core/shortest_decimal.hpp>

#include <base_core/invariant.hpp>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace base_core {

// Turns a floating-point value into its shortest round-trip digits, then lays them out as plain or
// scientific text. This step parses the output of std::to_chars into a sign, a digit string
// without the point, and the power of ten of the first digit. append_to works from those three
// alone, so the layout never affects precision. Float and double keep separate instantiations
// because the shortest digits depend on the width: 0.1f gives one digit, but the same value
// widened to double needs many more.
template <class Float>
ShortestDecimal ShortestDecimal::of_width(Float value) noexcept {
    LUTMORA_INVARIANT(std::isfinite(value), "only a finite value has decimal digits");
    // std::to_chars in scientific form without a precision gives the fewest
    // digits that read back as the same value: [-]d[.ddd]e±XX.
    std::array<char, 32> text{};
    const auto written =
        std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::scientific);
    LUTMORA_INVARIANT(written.ec == std::errc{}, "a shortest scientific text fits 32 bytes");
    const std::string_view scientific(text.data(), written.ptr);
    ShortestDecimal decimal;
    std::size_t at = 0;
    if (scientific[at] == '-') {
        decimal.negative_ = true;
        ++at;
    }
    // "-1.25e-07" leaves the digits 125 here, and the exponent below becomes -7.
    for (; scientific[at] != 'e'; ++at) {
        if (scientific[at] != '.') {
            LUTMORA_INVARIANT(decimal.count_ < decimal.digits_.size(),
                              "a shortest text has at most 17 digits");
            decimal.digits_[decimal.count_++] = scientific[at];
        }
    }
    ++at; // the 'e'
    // std::from_chars does not accept a leading '+', so the sign is read by hand and only the
    // digits are parsed.
    const bool negative_exponent = scientific[at] == '-';
    ++at; // its sign, always written
    int magnitude = 0;
    std::from_chars(scientific.data() + at, scientific.data() + scientific.size(), magnitude);
    decimal.exponent_ = negative_exponent ? -magnitude : magnitude;
    return decimal;
}

ShortestDecimal ShortestDecimal::of(double value) noexcept {
    return of_width(value);
}

ShortestDecimal ShortestDecimal::of(float value) noexcept {
    return of_width(value);
}

void ShortestDecimal::append_to(std::string& out, const DecimalNotation& notation) const {
    if (negative_) {
        out += '-';
    }
    const std::string_view all = digits();
    // Both bounds are inclusive: an exponent equal to either one is still written plainly.
    if (exponent_ < notation.lowest_plain || exponent_ > notation.highest_plain) {
        out += all.front();
        if (all.size() > 1) {
            out += '.';
            out += all.substr(1);
        }
        out += 'e';
        if (exponent_ < 0) {
            out += '-';
        } else if (notation.plus_sign) {
            out += '+';
        }
        out += std::to_string(std::abs(exponent_));
        return;
    }
    if (exponent_ < 0) {
        out += "0.";
        // Digits 125 with exponent -3 get two zeros after the point: 0.00125.
        out.append(static_cast<std::size_t>(-exponent_ - 1), '0');
        out += all;
        return;
    }
    // The decimal point stands after digit number exponent + 1.
    const auto whole = static_cast<std::size_t>(exponent_) + 1;
    // Digits 125 with exponent 4 have five whole places, so two zeros are added: 12500.
    if (all.size() <= whole) {
        out += all;
        out.append(whole - all.size(), '0');
        if (notation.point_zero) {
            out += ".0";
        }
        return;
    }
    // Here at least one digit is left for the fraction: 125 with exponent 1 gives 12.5.
    out += all.substr(0, whole);
    out += '.';
    out += all.substr(whole);
}

namespace {

template <class Float>
std::string plain(Float value) {
    // NaN and infinities must be handled first, because ShortestDecimal::of faults on a value that
    // is not finite.
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    std::string text;
    ShortestDecimal::of(value).append_to(text, DecimalNotation{});
    return text;
}

} // namespace

std::string plain_decimal(double value) {
    return plain(value);
}

std::string plain_decimal(float value) {
    return plain(value);
}

} // namespace base_core
