// Bernstein Fourier moments by their power series with a rigorous tail.
#include <dsp_core/periodic/phase_cell_moments.hpp>

#include <dsp_core/enclosure/interval.hpp>

#include <algorithm>
#include <cmath>

namespace dsp_core::periodic {

namespace {

using interval::point;

// [l, h] for l >= 0, [-h, -l] for h <= 0, else [0, max(-l, h)].
Enclosure absolute(Enclosure e) noexcept {
    if (e.lower >= 0.0) {
        return e;
    }
    if (e.upper <= 0.0) {
        return {-e.upper, -e.lower};
    }
    return {0.0, std::max(-e.lower, e.upper)};
}

// sum widened by [-m, m], or absent when the result is not finite or its
// radius exceeds the tolerance.
std::optional<Enclosure> widened_within(Enclosure sum, double m, double tolerance) noexcept {
    // The tail can lie on either side of the partial sum, so m widens both ends equally.
    const Enclosure part = interval::add(sum, {-m, m});
    if (!interval::has_finite_bounds(part)) {
        return std::nullopt;
    }
    double radius = 0.0;
    if (part.lower != part.upper) {
        // Halving before adding keeps the centre of two large bounds from overflowing. The radius
        // is the larger distance from the centre to an end, so [1, 2] has centre 1.5 and radius
        // 0.5, plus any outward rounding.
        const double c = 0.5 * part.upper + 0.5 * part.lower;
        radius = std::max(interval::magnitude(interval::sub(point(c), point(part.lower))),
                          interval::magnitude(interval::sub(point(part.upper), point(c))));
        if (!std::isfinite(c) || !std::isfinite(radius) || radius < 0.0) {
            return std::nullopt;
        }
    }
    if (tolerance < radius) {
        return std::nullopt;
    }
    return part;
}

} // namespace

// Bounds the unsummed tail by a geometric series starting from the last term. Going from term g to
// g + 1 multiplies by omega·(k + g + 1) / ((g + 1)(g + 9)), which is below r = omega / (g + 1) in
// magnitude because k is at most 7, and later ratios are smaller still. The tail is therefore at
// most h·r / (1 - r): with omega 1 and g = 3, r is 0.25 and the tail at most h / 3. terms must
// hold term g and sums must already include it.
std::optional<std::array<ComplexEnclosure, 8>>
finish_moments(const std::array<ComplexEnclosure, 8>& terms,
               const std::array<ComplexEnclosure, 8>& sums, std::uint32_t g, double omega_magnitude,
               double tolerance) noexcept {
    const double r =
        interval::div(point(omega_magnitude), point(static_cast<double>(g) + 1.0)).upper;
    // The geometric series converges only for a ratio below 1, so a large omega needs more terms
    // first: at omega 10 the earliest possible finish is g = 10.
    if (!std::isfinite(r) || r < 0.0 || r >= 1.0) {
        return std::nullopt;
    }
    const Enclosure d = interval::sub({1.0, 1.0}, point(r));
    if (d.lower <= 0.0) {
        return std::nullopt;
    }
    std::array<ComplexEnclosure, 8> out;
    for (std::size_t k = 0; k < out.size(); ++k) {
        // The sum of the absolute real and imaginary parts is at least the modulus of the term, so
        // one h serves both parts.
        const double h =
            interval::add_exact_zero(absolute(terms[k].re), absolute(terms[k].im)).upper;
        const double m = interval::div(interval::mul(point(h), point(r)), d).upper;
        if (!std::isfinite(m) || m < 0.0) {
            return std::nullopt;
        }
        // The imaginary part is tried only once the real part is accepted, so the single test of
        // im below covers both.
        const std::optional<Enclosure> re = widened_within(sums[k].re, m, tolerance);
        const std::optional<Enclosure> im =
            re ? widened_within(sums[k].im, m, tolerance) : std::nullopt;
        if (!im) {
            return std::nullopt;
        }
        out[k] = {*re, *im};
    }
    return out;
}

// Sums the power series of exp(i·omega·t) against each basis polynomial, asking finish_moments
// after every term whether the tail already fits the tolerance. The second returned value counts
// the terms used.
CellMoments phase_cell_moments(double omega_lower, double omega_upper, double tolerance) noexcept {
    if (!std::isfinite(omega_lower) || !std::isfinite(omega_upper) || !std::isfinite(tolerance) ||
        !(tolerance > 0.0)) {
        return {};
    }
    const Enclosure omega{omega_lower, omega_upper};
    const ComplexEnclosure eighth{{0.125, 0.125}, {0.0, 0.0}};
    // At zero phase the exponential is 1, and each degree-7 Bernstein polynomial integrates to
    // exactly 1/8.
    if (interval::is_exact_zero(omega)) {
        CellMoments exact;
        exact.moments.emplace();
        exact.moments->fill(eighth);
        return exact;
    }
    // The tail bound needs the largest absolute phase in the interval, which lies at one of its
    // ends.
    const double magnitude = std::max(std::fabs(omega_lower), std::fabs(omega_upper));
    std::array<ComplexEnclosure, 8> terms;
    terms.fill(eighth);
    std::array<ComplexEnclosure, 8> sums = terms;
    if (auto done = finish_moments(terms, sums, 0, magnitude, tolerance)) {
        return {done, 1};
    }
    for (std::uint32_t g = 1; g < term_limit; ++g) {
        const auto divisor = static_cast<double>(g) * static_cast<double>(g + 8);
        for (std::size_t k = 0; k < terms.size(); ++k) {
            // The factor depends on k: at g = 1 it is 1/9 for k = 0 and 8/9 for k = 7. Dividing as
            // intervals keeps the rounding of such fractions inside the enclosure.
            const Enclosure f = interval::div(point(static_cast<double>(k + g)), point(divisor));
            const Enclosure w = interval::mul_exact_zero(omega, f);
            const Enclosure u = interval::mul_exact_zero(terms[k].re, w);
            const Enclosure v = interval::mul_exact_zero(terms[k].im, w);
            if (!interval::has_finite_bounds(u) || !interval::has_finite_bounds(v) ||
                v.upper < v.lower) {
                return {std::nullopt, g + 1};
            }
            // Multiplication by i·w: the new real part is -im·w, the new
            // imaginary part re·w.
            terms[k] = {{-v.upper, -v.lower}, u};
            sums[k] = {interval::add_exact_zero(sums[k].re, terms[k].re),
                       interval::add_exact_zero(sums[k].im, terms[k].im)};
            if (!interval::has_finite_bounds(sums[k].re) ||
                !interval::has_finite_bounds(sums[k].im)) {
                return {std::nullopt, g + 1};
            }
        }
        if (auto done = finish_moments(terms, sums, g, magnitude, tolerance)) {
            return {done, g + 1};
        }
    }
    // The term limit was reached before the tail met the tolerance, so no moments are returned.
    return {std::nullopt, term_limit};
}

CellMoments phase_cell_moments(Enclosure omega, double tolerance) noexcept {
    return phase_cell_moments(omega.lower, omega.upper, tolerance);
}

} // namespace dsp_core::periodic
