// Phasor discs: products and boxes.
#include <dsp_core/taylor/series.hpp>

#include <dsp_core/enclosure/interval.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>

namespace dsp_core::taylor {

namespace {

using interval::add;
using interval::magnitude;
using interval::point;
using interval::sub;

} // namespace

// The complex product (x + iy)(re + i·im) splits into xr - yi for the real part and im·x + re·y
// for the imaginary part. Exact zero products are kept apart from the outward-rounded arithmetic.
ComplexBox pair_step(double x, double y, Enclosure re, Enclosure im) noexcept {
    const Enclosure xr = interval::scale_exact_zero(re, x);
    const Enclosure yi = interval::scale_exact_zero(im, y);
    Enclosure first = sub(xr, yi);
    // With one product exactly zero, the other is passed on without going through sub. If both are
    // zero, this first branch returns xr, itself an exact zero.
    if (interval::is_exact_zero(yi)) {
        first = xr;
    } else if (interval::is_exact_zero(xr)) {
        first = interval::neg(yi);
    }
    const Enclosure second = interval::add_exact_zero(interval::scale_exact_zero(im, x),
                                                      interval::scale_exact_zero(re, y));
    return {first, second};
}

// For centres of modulus at most 1, the product of two discs lies within r1 + r2 + r1·r2 of the
// product of the centres. Radii 0.1 and 0.2 give 0.32, to which the rounding error of the new
// centre is added.
PhasorDisc pair_combine(const PhasorDisc& first, const PhasorDisc& second) noexcept {
    const ComplexBox exact = pair_step(first.x, first.y, point(second.x), point(second.y));
    const double m = std::clamp(first.x * second.x - first.y * second.y, -1.0, 1.0);
    const double n = std::clamp(first.y * second.x + first.x * second.y, -1.0, 1.0);
    const Enclosure s = add(point(first.r), point(second.r));
    const double rr = first.r * second.r;
    const Enclosure p = std::isnan(rr) ? interval::whole_line() : interval::outward(rr, rr);
    // The centre (m, n) is rounded and clamped, so its distance from the exact box is measured per
    // coordinate; the sum of both bounds the Euclidean distance.
    const double ex = magnitude(sub(exact.re, point(m)));
    const double ey = magnitude(sub(exact.im, point(n)));
    const double e = add(point(ex), point(ey)).upper;
    const double f = add(add(s, p), point(e)).upper;
    return {m, n, std::min(f, largest_disc_radius)};
}

// Clamping to [-1, 1] drops only values that neither coordinate of a unit phasor can take.
ComplexBox pair_enclosure(const PhasorDisc& disc) noexcept {
    LUTMORA_INVARIANT(std::isfinite(disc.r) && disc.r >= 0.0,
                      "a phasor disc has a finite radius that is not negative");
    const Enclosure spread{-disc.r, disc.r};
    return {interval::clamp(add(point(disc.x), spread), -1.0, 1.0),
            interval::clamp(add(point(disc.y), spread), -1.0, 1.0)};
}

} // namespace dsp_core::taylor
