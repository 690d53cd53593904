// Error-free transformations and double-double arithmetic: a binary64 value
// carried together with the rounding error of the operations that made it.
//
// TwoSum (Knuth) gives s = fl(a + b) and the exact error e with s + e = a + b;
// TwoProduct gives p = fl(a × b) and e = fma(a, b, −p) with p + e = a × b
// exactly (barring underflow). A `Pair` (high, low) stands for high + low
// with |low| ≤ ulp(high) / 2; sums and products of pairs follow the accurate
// double-word algorithms of Joldes, Muller and Popescu (2017), whose relative
// errors are below 3 × 2^−106 and 5 × 2^−106. The build compiles with
// -ffp-contract=off, so every fused multiply-add here is an explicit std::fma
// and nothing else fuses. Every operand is assumed finite.
#pragma once

#include <cmath>

namespace synth_core::exact {

struct Pair {
    double high = 0.0;
    double low = 0.0;

    friend bool operator==(const Pair&, const Pair&) = default;
};

// s + e = a + b exactly, for any order of magnitudes.
[[nodiscard]] inline Pair two_sum(double a, double b) noexcept {
    const double s = a + b;
    const double b_part = s - a;
    const double a_part = s - b_part;
    return {s, (a - a_part) + (b - b_part)};
}

// s + e = a + b exactly, when |a| ≥ |b| (or a is 0).
[[nodiscard]] inline Pair fast_two_sum(double a, double b) noexcept {
    const double s = a + b;
    return {s, b - (s - a)};
}

// p + e = a × b exactly.
[[nodiscard]] inline Pair two_product(double a, double b) noexcept {
    const double p = a * b;
    return {p, std::fma(a, b, -p)};
}

[[nodiscard]] inline Pair negate(Pair x) noexcept {
    return {-x.high, -x.low};
}

// x + y for a pair and a binary64.
[[nodiscard]] inline Pair add(Pair x, double y) noexcept {
    const Pair s = two_sum(x.high, y);
    return fast_two_sum(s.high, x.low + s.low);
}

// x + y for two pairs.
[[nodiscard]] inline Pair add(Pair x, Pair y) noexcept {
    const Pair s = two_sum(x.high, y.high);
    const Pair t = two_sum(x.low, y.low);
    const Pair v = fast_two_sum(s.high, s.low + t.high);
    return fast_two_sum(v.high, t.low + v.low);
}

// x × y for a pair and a binary64.
[[nodiscard]] inline Pair multiply(Pair x, double y) noexcept {
    const Pair c = two_product(x.high, y);
    return fast_two_sum(c.high, std::fma(x.low, y, c.low));
}

// x × y for two pairs.
[[nodiscard]] inline Pair multiply(Pair x, Pair y) noexcept {
    const Pair c = two_product(x.high, y.high);
    const double cross = std::fma(x.high, y.low, x.low * y.low);
    return fast_two_sum(c.high, c.low + std::fma(x.low, y.high, cross));
}

// x / y for two pairs, y not 0.
[[nodiscard]] inline Pair divide(Pair x, Pair y) noexcept {
    const double quotient = x.high / y.high;
    const Pair back = multiply(y, quotient);
    const double rest = (x.high - back.high) + (x.low - back.low);
    return fast_two_sum(quotient, rest / y.high);
}

// a + b + c with every rounding error of the three additions carried:
// (s1, e1) = two_sum(a, b), (s2, e2) = two_sum(s1, c), (t, e3) =
// two_sum(e1, e2), (u, e4) = two_sum(s2, t), and the sum (e4 + e3) + u. A
// small term is not lost against large ones that cancel: 1e16 + 1 − 1e16
// is exactly 1.
[[nodiscard]] inline double compensated_sum(double a, double b, double c) noexcept {
    const Pair first = two_sum(a, b);
    const Pair second = two_sum(first.high, c);
    const Pair errors = two_sum(first.low, second.low);
    const Pair total = two_sum(second.high, errors.high);
    return (total.low + errors.low) + total.high;
}

// The pair rounded once to binary64.
[[nodiscard]] inline double value(Pair x) noexcept {
    return x.high + x.low;
}

} // namespace synth_core::exact
