// Cell Taylor bounds by the simultaneous Horner scheme.
#include <dsp_core/cell_taylor/bounds.hpp>

#include <dsp_core/enclosure/interval.hpp>

#include <cmath>

namespace dsp_core::cell_taylor {

namespace {

// D·X, or [0, 0] without multiplying when D is exact zero.
Enclosure times(Enclosure d, Enclosure x) noexcept {
    return interval::is_exact_zero(d) ? Enclosure{0.0, 0.0} : interval::mul(d, x);
}

} // namespace

std::optional<CellTaylor> bounds(const FrameCell& cell, double a, double b) noexcept {
    const auto& c = cell.coefficients;
    for (const double coefficient : c) {
        if (!std::isfinite(coefficient)) {
            return std::nullopt;
        }
    }
    if (!std::isfinite(a) || !std::isfinite(b) || a < 0.0 || b > 1.0) {
        return std::nullopt;
    }
    const Enclosure x{a, b};
    const bool zero = a == 0.0 && b == 0.0;
    CellTaylor d{};
    d[0] = interval::point(c[7]);
    // After round r, d[0..r] holds the Taylor coefficients at x of the polynomial formed by the
    // top r + 1 coefficients. With c[7] = 1, c[6] = 2 and x = 3, round one gives d[1] = 1 and d[0]
    // = 5.
    for (std::size_t r = 1; r <= 7; ++r) {
        const Enclosure coefficient = interval::point(c[7 - r]);
        // j runs downwards because d[j] needs d[j - 1] from the previous round.
        for (std::size_t j = r; j >= 1; --j) {
            // At the point zero the scheme reduces to a shift, which returns the cell's
            // coefficients without any rounding.
            d[j] = zero ? d[j - 1] : interval::add_exact_zero(d[j - 1], times(d[j], x));
        }
        d[0] = zero ? coefficient : interval::add_exact_zero(times(d[0], x), coefficient);
    }
    for (const Enclosure& e : d) {
        if (!interval::has_finite_bounds(e)) {
            return std::nullopt;
        }
    }
    return d;
}

} // namespace dsp_core::cell_taylor
