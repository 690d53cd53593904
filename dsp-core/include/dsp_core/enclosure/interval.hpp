// Outward-rounded interval arithmetic on enclosures.
//
// Each operation computes its raw bounds in binary64 under the default
// rounding (to nearest, ties to even) and then takes the outward step: the
// lower bound moves to the next representable value down and the upper bound
// to the next one up, on the bit pattern (an integer add of -1 or +1), so the
// rounding error of the computation is always covered without touching the
// processor's rounding mode. The step is taken after every rounded result,
// even an exact one (1 + 2 still widens), and a result is never narrowed back.
// A result whose raw bounds cannot be ordered (a NaN, or upper below lower) is
// the whole line; every later operation on it again gives the whole line or
// wider, so callers test for finiteness where they need it.
//
// The guarantee holds in the default binary64 environment only: rounding to
// nearest and gradual underflow. Nothing here inspects or changes the
// environment. All operations are pure, allocate nothing and are safe on any
// thread.
#pragma once

#include <dsp_core/enclosure/enclosure.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace dsp_core::interval {

inline constexpr double infinity = std::numeric_limits<double>::infinity();
// 4.9406564584124654e-324, bit pattern 0x0000000000000001: where a zero bound
// steps to.
inline constexpr double smallest_subnormal = std::numeric_limits<double>::denorm_min();

[[nodiscard]] constexpr bool is_ordered(Enclosure e) noexcept {
    return e.lower <= e.upper;
}

[[nodiscard]] inline bool is_finite(Enclosure e) noexcept {
    return std::isfinite(e.lower) && std::isfinite(e.upper) && e.lower <= e.upper;
}

// Both bounds finite, whatever their order.
[[nodiscard]] inline bool has_finite_bounds(Enclosure e) noexcept {
    return std::isfinite(e.lower) && std::isfinite(e.upper);
}

[[nodiscard]] constexpr bool is_exact_zero(Enclosure e) noexcept {
    return e.lower == 0.0 && e.upper == 0.0;
}

[[nodiscard]] constexpr bool is_exact_one(Enclosure e) noexcept {
    return e.lower == 1.0 && e.upper == 1.0;
}

// Finite bounds inside [0, 1] (a unit-interval coordinate), whatever their order.
[[nodiscard]] inline bool finite_within_unit(Enclosure e) noexcept {
    return has_finite_bounds(e) && e.lower >= 0.0 && e.upper <= 1.0;
}

[[nodiscard]] constexpr Enclosure whole_line() noexcept {
    return {-infinity, infinity};
}

// [x, x]; the whole line for a NaN x.
[[nodiscard]] constexpr Enclosure point(double x) noexcept {
    return x == x ? Enclosure{x, x} : whole_line();
}

// IEEE 754 nextDown on the bit pattern: -inf stays, a zero of either sign
// becomes -4.9406564584124654e-324, +inf becomes the largest finite value,
// NaN stays NaN.
[[nodiscard]] constexpr double next_down(double x) noexcept {
    if (x != x || x == -infinity) {
        return x;
    }
    if (x == 0.0) {
        return -smallest_subnormal;
    }
    const auto bits = std::bit_cast<std::uint64_t>(x);
    return std::bit_cast<double>(x > 0.0 ? bits - 1 : bits + 1);
}

// IEEE 754 nextUp: +inf stays, a zero becomes +4.9406564584124654e-324, -inf
// becomes the most negative finite value, NaN stays NaN.
[[nodiscard]] constexpr double next_up(double x) noexcept {
    if (x != x || x == infinity) {
        return x;
    }
    if (x == 0.0) {
        return smallest_subnormal;
    }
    const auto bits = std::bit_cast<std::uint64_t>(x);
    return std::bit_cast<double>(x > 0.0 ? bits + 1 : bits - 1);
}

// The outward step of raw bounds: the whole line unless hi >= lo, else
// [next_down(lo), next_up(hi)].
[[nodiscard]] constexpr Enclosure outward(double lo, double hi) noexcept {
    if (!(hi >= lo)) {
        return whole_line();
    }
    return {next_down(lo), next_up(hi)};
}

// Each bound clamped into [lo, hi] on its own (not an enclosure operation: the
// callers know the true value lies in [lo, hi]).
[[nodiscard]] constexpr Enclosure clamp(Enclosure e, double lo, double hi) noexcept {
    return {std::clamp(e.lower, lo, hi), std::clamp(e.upper, lo, hi)};
}

// The largest absolute value [l, h] admits: h when l >= 0, -l when h <= 0,
// else the larger of -l and h.
[[nodiscard]] constexpr double magnitude(Enclosure e) noexcept {
    if (e.lower >= 0.0) {
        return e.upper;
    }
    if (e.upper <= 0.0) {
        return -e.lower;
    }
    return std::max(-e.lower, e.upper);
}

// [a + c, b + d], outward. Infinities of opposite signs give the whole line.
[[nodiscard]] constexpr Enclosure add(Enclosure x, Enclosure y) noexcept {
    return outward(x.lower + y.lower, x.upper + y.upper);
}

// [a - d, b - c], outward.
[[nodiscard]] constexpr Enclosure sub(Enclosure x, Enclosure y) noexcept {
    return outward(x.lower - y.upper, x.upper - y.lower);
}

// [min, max] of the four bound products, outward; a NaN product (a zero bound
// times an infinite one) gives the whole line.
[[nodiscard]] constexpr Enclosure mul(Enclosure x, Enclosure y) noexcept {
    const double ac = x.lower * y.lower;
    const double ad = x.lower * y.upper;
    if (ac != ac || ad != ad) {
        return whole_line();
    }
    const double bc = x.upper * y.lower;
    const double bd = x.upper * y.upper;
    if (bc != bc || bd != bd) {
        return whole_line();
    }
    return outward(std::min(std::min(ac, ad), std::min(bc, bd)),
                   std::max(std::max(ac, ad), std::max(bc, bd)));
}

// [min, max] of the four bound quotients, outward; the whole line when the
// divisor touches or contains zero (c <= 0 <= d, [-0.0, 5] and [-3, 0]
// included) or a quotient is NaN (a NaN divisor bound fails the zero test and
// gives NaN quotients).
[[nodiscard]] constexpr Enclosure div(Enclosure x, Enclosure y) noexcept {
    if (y.lower <= 0.0 && y.upper >= 0.0) {
        return whole_line();
    }
    const double ac = x.lower / y.lower;
    const double ad = x.lower / y.upper;
    const double bc = x.upper / y.lower;
    const double bd = x.upper / y.upper;
    if (ac != ac || ad != ad || bc != bc || bd != bd) {
        return whole_line();
    }
    return outward(std::min(std::min(ac, ad), std::min(bc, bd)),
                   std::max(std::max(ac, ad), std::max(bc, bd)));
}

// [-b, -a]: exact for a finite operand. A NaN bound gives the whole line; an
// infinite bound or reversed bounds give the ordered negation, outward
// (negating [1, +inf] gives [-inf, nextUp(-1)]).
[[nodiscard]] inline Enclosure neg(Enclosure x) noexcept {
    if (is_finite(x)) {
        return {-x.upper, -x.lower};
    }
    if (std::isnan(x.lower) || std::isnan(x.upper)) {
        return whole_line();
    }
    return outward(std::min(-x.lower, -x.upper), std::max(-x.lower, -x.upper));
}

// [-b, -a] exactly, for an operand its caller guarantees finite; anything
// else is a program fault.
[[nodiscard]] inline Enclosure neg_checked(Enclosure x) noexcept {
    LUTMORA_INVARIANT(is_finite(x), "a checked negation has a finite operand");
    return {-x.upper, -x.lower};
}

// The other operand unchanged (not widened, whatever it holds) when one is
// exact zero, else add.
[[nodiscard]] constexpr Enclosure add_exact_zero(Enclosure x, Enclosure y) noexcept {
    if (is_exact_zero(x)) {
        return y;
    }
    if (is_exact_zero(y)) {
        return x;
    }
    return add(x, y);
}

// [+0, +0] when either operand is exact zero (also against an unbounded or
// whole-line operand), else mul.
[[nodiscard]] constexpr Enclosure mul_exact_zero(Enclosure x, Enclosure y) noexcept {
    if (is_exact_zero(x) || is_exact_zero(y)) {
        return {0.0, 0.0};
    }
    return mul(x, y);
}

// [+0, +0] when x is exact zero or s equals 0.0; else the two bound products
// ordered (a negative s swaps them) and outward, the whole line for a NaN one.
[[nodiscard]] constexpr Enclosure scale_exact_zero(Enclosure x, double s) noexcept {
    if (is_exact_zero(x) || s == 0.0) {
        return {0.0, 0.0};
    }
    const double p = x.lower * s;
    const double q = x.upper * s;
    if (p != p || q != q) {
        return whole_line();
    }
    return outward(std::min(p, q), std::max(p, q));
}

struct MidpointRadius {
    double midpoint = 0.0;
    double radius = 0.0;

    friend bool operator==(const MidpointRadius&, const MidpointRadius&) = default;
};

// A midpoint m and radius r with [m - r, m + r] containing [a, b]:
// m = 0.5 b + 0.5 a (each bound halved first, so bounds near the largest
// finite value do not overflow), r the larger of the upper bounds of
// [m, m] - [a, a] and [b, b] - [m, m]. A finite ordered operand gives a finite
// m and r >= 0 (m need not lie between subnormal bounds: halving rounds). The
// whole line, a NaN bound and reversed bounds (b < a, which no radius can
// describe) give m = NaN and r = +inf.
[[nodiscard]] inline MidpointRadius midpoint_radius(Enclosure x) noexcept {
    if (!is_ordered(x)) {
        return {std::numeric_limits<double>::quiet_NaN(), infinity};
    }
    const double m = 0.5 * x.upper + 0.5 * x.lower;
    const double r1 = sub(point(m), point(x.lower)).upper;
    const double r2 = sub(point(x.upper), point(m)).upper;
    // Both differences are ordered or the whole line, so neither radius is NaN.
    return {m, std::max(r1, r2)};
}

// The midpoint of [a, b] clamped into [a, b] and the radius that covers both
// bounds from it, for an ordered operand (a reversed or NaN range is a program
// fault): m = 0.5 b + 0.5 a clamped into [a, b]; r1 = 0 when m = a, else
// nextUp(m - a); r2 = 0 when m = b, else nextUp(b - m); r = max(r1, r2).
[[nodiscard]] inline MidpointRadius clamped_midpoint_radius(Enclosure x) noexcept {
    LUTMORA_INVARIANT(x.lower <= x.upper, "a clamped midpoint is taken of an ordered range");
    const double m = std::clamp(0.5 * x.upper + 0.5 * x.lower, x.lower, x.upper);
    const double r1 = m == x.lower ? 0.0 : next_up(m - x.lower);
    const double r2 = m == x.upper ? 0.0 : next_up(x.upper - m);
    return {m, std::max(r1, r2)};
}

struct BoxMidpointRadius {
    double x = 0.0;
    double y = 0.0;
    double radius = 0.0;

    friend bool operator==(const BoxMidpointRadius&, const BoxMidpointRadius&) = default;
};

// The centre of the box X × Y and one radius covering it, at most 4:
// m_x = 0.5 b + 0.5 a, r_x the magnitude of X - [m_x, m_x]; likewise for Y;
// r = min(4, upper bound of [r_x] + [r_y]). A NaN midpoint becomes the whole
// line and so the radius 4.
[[nodiscard]] inline BoxMidpointRadius box_midpoint_radius(Enclosure x, Enclosure y) noexcept {
    constexpr double largest = 4.0;
    const double mx = 0.5 * x.upper + 0.5 * x.lower;
    const double my = 0.5 * y.upper + 0.5 * y.lower;
    const double rx = magnitude(sub(x, point(mx)));
    const double ry = magnitude(sub(y, point(my)));
    return {mx, my, std::min(largest, add(point(rx), point(ry)).upper)};
}

} // namespace dsp_core::interval
