// A binary64 sum carried with its rounding error, so that sums of products
// and offsets come out as if computed with about twice the binary64
// precision. Built from the error-free TwoSum (Knuth, operands in the order
// given: s = a + b, b' = s − a, error = (a − (s − b')) + (b − b')) and
// TwoProduct (p = a × b, error = fma(a, b, −p): the one fused multiply-add
// of these sums; the build never fuses on its own) of synth/common's
// exact_pair. Zero operands need no special step: both give an error of +0.
#pragma once

namespace synth_core::modular {

// The value high + low; |low| stays within about half an ulp of high.
struct DoubleDouble {
    double high = 0.0;
    double low = 0.0;

    // Adds the double-double (x, y): (x, y) renormalised when y ≠ 0, then x
    // added (s, e1 = TwoSum(high, x); t, e2 = TwoSum(low, e1); high = s + t,
    // low = its error + e2), then y the same way when y ≠ 0.
    void add(double x, double y = 0.0) noexcept;

    // Adds the exact product a × b.
    void add_product(double a, double b) noexcept;

    // The exact product a × b: TwoProduct's (p, error).
    [[nodiscard]] static DoubleDouble exact_product(double a, double b) noexcept;

    // high when low is 0, else high + low.
    [[nodiscard]] double value() const noexcept { return low == 0.0 ? high : high + low; }

    friend bool operator==(const DoubleDouble&, const DoubleDouble&) = default;
};

} // namespace synth_core::modular
