// Test helpers for enclosures: bit-exact comparison, readable printing,
// independent neighbours of a binary64 value, and 113-bit reference values.
#pragma once

#include <dsp_core/enclosure/enclosure.hpp>

#include <gtest/gtest.h>

#include <quadmath.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <span>
#include <string>

namespace dsp_core {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Enclosure; elsewhere a failed assertion would not use the readable text.
inline void PrintTo(const Enclosure& e, std::ostream* out) {
    *out << debug_text(e);
}

} // namespace dsp_core

namespace dsp_core::testing {

using quad = __float128;

inline constexpr double inf = std::numeric_limits<double>::infinity();
inline constexpr double qnan = std::numeric_limits<double>::quiet_NaN();
inline constexpr double max_finite = std::numeric_limits<double>::max();
inline constexpr double tiny = std::numeric_limits<double>::denorm_min();

// The neighbours of x by the C library, independent of the code under test.
inline double down(double x) {
    // down(0.0) is -tiny, and -inf maps to itself.
    return std::nextafter(x, -inf);
}
inline double up(double x) {
    // up(max_finite) is inf, so the step can leave the finite range.
    return std::nextafter(x, inf);
}

inline std::uint64_t bits(double x) {
    // Comparing patterns instead of values tells 0.0 from -0.0 and lets a NaN equal an identical
    // NaN, neither of which == does.
    return std::bit_cast<std::uint64_t>(x);
}

inline ::testing::AssertionResult same_bits(const Enclosure& actual, const Enclosure& expected) {
    if (bits(actual.lower) == bits(expected.lower) && bits(actual.upper) == bits(expected.upper)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << debug_text(actual) << " is not bit for bit " << debug_text(expected);
}

inline ::testing::AssertionResult same_bits(std::span<const Enclosure> actual,
                                            std::span<const Enclosure> expected) {
    // The sizes must agree before the loop, which indexes both spans by the length of the first.
    if (actual.size() != expected.size()) {
        return ::testing::AssertionFailure()
               << actual.size() << " lanes against " << expected.size();
    }
    for (std::size_t i = 0; i < actual.size(); ++i) {
        // The first differing lane ends the comparison, so a failure names the lowest index only.
        if (!same_bits(actual[i], expected[i])) {
            return ::testing::AssertionFailure() << "lane " << i << ": " << debug_text(actual[i])
                                                 << " against " << debug_text(expected[i]);
        }
    }
    return ::testing::AssertionSuccess();
}

inline std::string text(quad x) {
    char buffer[64];
    // 36 significant digits identify a 113-bit value uniquely, and 64 characters leave room for
    // sign, point and exponent.
    quadmath_snprintf(buffer, sizeof buffer, "%.36Qg", x);
    return buffer;
}

inline ::testing::AssertionResult encloses(const Enclosure& e, quad exact) {
    // Widening binary64 to quad is exact, so no rounding blurs the test. Both ends count as
    // inside, and a NaN anywhere fails.
    if (static_cast<quad>(e.lower) <= exact && exact <= static_cast<quad>(e.upper)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << debug_text(e) << " does not hold " << text(exact);
}

inline quad quad_pi() {
    return 4 * atanq(1);
}

} // namespace dsp_core::testing
