// Phasor discs and the complex products the periodic Taylor batch carries
// from harmonic to harmonic.
#pragma once

#include <dsp_core/enclosure/enclosure.hpp>

namespace dsp_core {

// A disc with centre (x, y) and radius r, 0 <= r <= 4, that contains the
// phasor (cos φ, sin φ) for every angle φ it stands for.
struct PhasorDisc {
    double x = 0.0;
    double y = 0.0;
    double r = 0.0;

    friend bool operator==(const PhasorDisc&, const PhasorDisc&) = default;
};

struct ComplexBox {
    Enclosure re;
    Enclosure im;

    friend bool operator==(const ComplexBox&, const ComplexBox&) = default;
};

} // namespace dsp_core

namespace dsp_core::taylor {

inline constexpr double largest_disc_radius = 4.0;

// (x + iy)(X + iY) as enclosures of its real and imaginary parts: x·X - y·Y
// (the first scaled term alone when the second is exact zero, the negated
// second when the first is) and x·Y + y·X, every scaling
// interval::scale_exact_zero, so an exact-zero box or a zero scalar
// contributes an exact zero.
[[nodiscard]] ComplexBox pair_step(double x, double y, Enclosure re, Enclosure im) noexcept;

// The product disc of two discs: the centres' product rounded to nearest and
// clamped into [-1, 1], its radius r1 + r2 + r1·r2 plus the rounding of the
// new centre (all rounded up), at most 4.
[[nodiscard]] PhasorDisc pair_combine(const PhasorDisc& first, const PhasorDisc& second) noexcept;

// The boxes [x - r, x + r] × [y - r, y + r], each bound clamped into [-1, 1]:
// the cosine box, then the sine box. A radius that is not finite and
// non-negative is a program fault.
[[nodiscard]] ComplexBox pair_enclosure(const PhasorDisc& disc) noexcept;

} // namespace dsp_core::taylor
