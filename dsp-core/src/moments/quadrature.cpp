// Quadrature cell moments with an a-priori error bound.
#include <dsp_core/moments/quadrature.hpp>

#include <dsp_core/enclosure/interval.hpp>
#include <dsp_core/moments/affine_moments.hpp>
#include <dsp_core/moments/gauss_rule.hpp>

#include <algorithm>
#include <cmath>

namespace dsp_core::affine_moments {

namespace {

using interval::finite_within_unit;

using interval::next_down;
using interval::next_up;

// Encloses a cell's eight moments by numerical quadrature, widened by an error bound fixed before
// the sum is run. weighted_cell_moments reduces the four input enclosures to midpoints and radii,
// passes padded radii to quadrature_error_bound, then evaluates the cell polynomial in x and the
// degree-7 basis in y at shared nodes. The sums use ordinary rounding, so their whole error has to
// be covered by that bound, which is built only from the upward-rounded mul_up and add_up.
// Unusable input or a non-finite result gives no moments.
constexpr double two_to_minus_53 = 0x1p-53;
constexpr double two_to_minus_49 = 0x1p-49;
constexpr double two_to_minus_47 = 0x1p-47;
// The binary64 value just above 2^-51.
constexpr double above_two_to_minus_51 = 4.440892098500627e-16;
// The binary64 value just above 2^-47.
constexpr double above_two_to_minus_47 = 7.105427357601003e-15;
// The binary64 value just above 2^-53: the rounding of the fraction's width.
constexpr double above_two_to_minus_53 = 1.1102230246251568e-16;
constexpr double t32 = 32 * interval::smallest_subnormal;
constexpr double t128 = 128 * interval::smallest_subnormal;

} // namespace

// A zero factor gives an exact 0, which later tests against 0.0 rely on. Any other product is
// moved up one step, because rounding to nearest may have landed below the true value; a product
// that underflows to 0 thus still becomes positive.
double mul_up(double a, double b) noexcept {
    if (a == 0.0 || b == 0.0) {
        return 0.0;
    }
    return next_up(a * b);
}

double add_up(double a, double b) noexcept {
    if (a == 0.0) {
        return b;
    }
    if (b == 0.0) {
        return a;
    }
    return next_up(a + b);
}

// Adds 2^-53 and slightly more than 2^-51, about 5.55e-16 for r = 0. Each inexact addition is
// followed by its own step up, so the result cannot fall below the exact sum.
double padded_radius(double r) noexcept {
    if (r == 0.0) {
        return next_up(two_to_minus_53 + above_two_to_minus_51);
    }
    return next_up(next_up(r + two_to_minus_53) + above_two_to_minus_51);
}

// Works from the inside out: t collects the x-side error, d the relative error of the y basis, u
// joins the two, and v scales by the width and adds the epsilon share. The subnormal terms keep
// the bound positive: with both scales and the width at 0 it is exactly t128. Overflow shows up as
// a non-finite result, which the caller must test.
double quadrature_error_bound(double y_scale, double z_scale, double px, double py, double epsilon,
                              double width) noexcept {
    const double g = y_scale == 0.0 ? t32 : add_up(mul_up(two_to_minus_49, y_scale), t32);
    const double t = add_up(g, mul_up(z_scale, px));
    const double a =
        py == 0.0 ? above_two_to_minus_47 : add_up(mul_up(14.0, py), above_two_to_minus_47);
    const double d = add_up(a, mul_up(add_up(1.0, a), two_to_minus_47));
    const double s = y_scale == 0.0 ? t : add_up(y_scale, t);
    const double u = add_up(t, mul_up(d, s));
    const double v = add_up(y_scale != 0.0 ? mul_up(epsilon, y_scale) : 0.0, mul_up(width, u));
    return v == 0.0 ? t128 : add_up(v, t128);
}

std::optional<MomentSet> weighted_cell_moments(const FrameCell& cell, double y_scale,
                                               double z_scale, Enclosure x0, Enclosure x1,
                                               Enclosure y0, Enclosure y1) noexcept {
    const auto& c = cell.coefficients;
    if (!std::isfinite(y_scale) || !std::isfinite(z_scale) ||
        !std::all_of(c.begin(), c.end(), [](double v) { return std::isfinite(v); }) ||
        !finite_within_unit(x0) || !finite_within_unit(x1) || !finite_within_unit(y0) ||
        !finite_within_unit(y1) || !(y0.lower <= y1.upper)) {
        return std::nullopt;
    }
    const interval::MidpointRadius mx0 = interval::clamped_midpoint_radius(x0);
    const interval::MidpointRadius mx1 = interval::clamped_midpoint_radius(x1);
    const interval::MidpointRadius my0 = interval::clamped_midpoint_radius(y0);
    const interval::MidpointRadius my1 = interval::clamped_midpoint_radius(y1);
    // The earlier check lets the two y enclosures overlap, so their midpoints can still be
    // reversed. Stopping here keeps width at 0 or above.
    if (my0.midpoint > my1.midpoint) {
        return std::nullopt;
    }
    // Zero coefficients need no error margin, so the result is not widened. The test follows
    // validation, so bad enclosures are refused even for a zero polynomial.
    if (std::all_of(c.begin(), c.end(), [](double v) { return v == 0.0; })) {
        return MomentSet{};
    }
    const double px = padded_radius(std::max(mx0.radius, mx1.radius));
    const double py = padded_radius(std::max(my0.radius, my1.radius));
    const double epsilon = add_up(add_up(my0.radius, my1.radius), above_two_to_minus_53);
    const double width = my1.midpoint - my0.midpoint;
    const double bound = quadrature_error_bound(y_scale, z_scale, px, py, epsilon, width);
    if (!std::isfinite(bound)) {
        return std::nullopt;
    }

    std::array<double, 8> sums{};
    for (std::size_t i = 0; i < gauss_rule::points; ++i) {
        const double tau = gauss_rule::nodes[i];
        const double x = std::clamp(mx0.midpoint + (mx1.midpoint - mx0.midpoint) * tau, 0.0, 1.0);
        double f = c[7];
        // Horner's scheme from c[7] down. The decrement sits in the condition, so k runs 6 to 0
        // without an unsigned wrap.
        for (std::size_t k = 7; k-- > 0;) {
            f = f * x + c[k];
        }
        if (!std::isfinite(f)) {
            return std::nullopt;
        }
        const double v = f * gauss_rule::weights[i];
        const double y = std::clamp(my0.midpoint + width * tau, 0.0, 1.0);
        const double p = std::clamp(1.0 - y, 0.0, 1.0);
        std::array<double, 8> y_powers;
        std::array<double, 8> p_powers;
        y_powers[0] = 1.0;
        p_powers[0] = 1.0;
        for (std::size_t j = 1; j < 8; ++j) {
            y_powers[j] = y_powers[j - 1] * y;
            p_powers[j] = p_powers[j - 1] * p;
        }
        // Each node adds f times its weight to all eight basis sums; k = 2, for example, pairs
        // y_powers[2] with p_powers[5].
        for (std::size_t k = 0; k < 8; ++k) {
            sums[k] += binomials[k] * y_powers[k] * p_powers[7 - k] * v;
        }
    }
    MomentSet moments;
    for (std::size_t k = 0; k < 8; ++k) {
        const double centre = width * sums[k];
        // The subtraction and addition round as well, so each end moves one further step outward.
        moments[k] = {next_down(centre - bound), next_up(centre + bound)};
        if (!interval::is_finite(moments[k])) {
            return std::nullopt;
        }
    }
    return moments;
}

} // namespace dsp_core::affine_moments
