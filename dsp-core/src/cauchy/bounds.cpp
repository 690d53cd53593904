// Cauchy bounds of phase components.
#include <dsp_core/cauchy/bounds.hpp>

#include "cell_taylor/radius_search.hpp"

#include <dsp_core/cell_taylor/remainder.hpp>
#include <dsp_core/enclosure/interval.hpp>
#include <dsp_core/trig/sin_cos_turns.hpp>

#include <algorithm>
#include <cmath>

namespace dsp_core::cauchy {

namespace {

using interval::add_exact_zero;
using interval::mul_exact_zero;
using interval::next_down;
using interval::next_up;
using interval::point;

// True for an empty span as well, so callers that need at least one coefficient must test for that
// themselves, as bounds does before calling.
bool bounds_finite(std::span<const Enclosure> e) noexcept {
    return std::all_of(e.begin(), e.end(),
                       [](Enclosure v) { return interval::has_finite_bounds(v); });
}

// An empty span counts as all zero. bounds relies on this: for a phase with a single coefficient,
// phase.subspan(1) is empty and the phase is treated as constant.
bool all_exact_zero(std::span<const Enclosure> e) noexcept {
    return std::all_of(e.begin(), e.end(), [](Enclosure v) { return interval::is_exact_zero(v); });
}

// Σ m_k ρ^k over all twenty magnitudes, as an enclosure.
Enclosure majorant(const Row& m, double rho) noexcept {
    Enclosure v{0.0, 0.0};
    for (std::size_t k = m.size(); k-- > 0;) {
        v = add_exact_zero(interval::scale_exact_zero(v, rho), point(m[k]));
    }
    return v;
}

// Σ_(k=1..19) a_k ρ^k: Horner over a_19..a_1, then times [ρ, ρ].
Enclosure phase_majorant(const Row& a, double rho) noexcept {
    Enclosure v{0.0, 0.0};
    // The loop ends before k = 0, so a_0 is never read, and it leaves Σ a_k ρ^(k-1); the closing
    // multiplication supplies the missing power. With a_1 = 3, a_2 = 2 and ρ = 2, v becomes 2,
    // then 2·2 + 3 = 7, then 14 = 3·2 + 2·4.
    for (std::size_t k = a.size(); k-- > 1;) {
        v = add_exact_zero(interval::scale_exact_zero(v, rho), point(a[k]));
    }
    return mul_exact_zero(v, point(rho));
}

// Σ k·m_k·s^k and Σ m_k·s^k in plain binary64.
struct SeriesAt {
    double value = 0.0;
    double slope = 0.0;
};

SeriesAt series_at(const Row& m, double s) noexcept {
    SeriesAt r;
    for (std::size_t k = m.size(); k-- > 0;) {
        r.value = r.value * s + m[k];
        // Weighting by k makes slope / value the log-log slope of the series. With m = {1, 2} and
        // s = 2, value is 5 and slope 4, a ratio of 0.8.
        r.slope = r.slope * s + static_cast<double>(k) * m[k];
    }
    return r;
}

} // namespace

Row row_magnitudes(std::span<const Enclosure> coefficients) noexcept {
    Row m{};
    for (std::size_t k = 0; k < coefficients.size() && k < m.size(); ++k) {
        m[k] = interval::magnitude(coefficients[k]);
    }
    return m;
}

Row magnitudes(std::span<const Enclosure> phase) noexcept {
    return row_magnitudes(phase);
}

FactorRows factor_magnitudes(std::span<const std::span<const Enclosure>> factors) noexcept {
    FactorRows rows{};
    for (std::size_t i = 0; i < factors.size() && i < rows.size(); ++i) {
        rows[i] = row_magnitudes(factors[i]);
    }
    return rows;
}

// Upper bound of e^y for 0 <= y <= 1024. The argument is halved until it is at most 1/16, the
// series is summed with every rounding pushed up, and the sum is squared once per halving. For y =
// 1 that is four halvings and four squarings. A result that overflows is absent.
std::optional<double> exp_upper(double y) noexcept {
    if (!std::isfinite(y) || !(y >= 0.0) || y > 1024.0) {
        return std::nullopt;
    }
    // Returns the exact value; the rounding steps below would push the result above 1.
    if (y == 0.0) {
        return 1.0;
    }
    unsigned halvings = 0;
    while (y > 0.0625) {
        y *= 0.5;
        ++halvings;
    }
    double term = 1.0;
    double sum = 1.0;
    for (int j = 1; j <= 12; ++j) {
        // A rounded operation can fall below the true result, so each one is followed by a step
        // up. That keeps term at or above y^j/j!.
        term = next_up(next_up(term * y) / j);
        sum = next_up(sum + term);
    }
    term = next_up(next_up(term * y) / 13);
    // From order 13 on, each term is at most y/14 times the one before, so the whole tail is at
    // most term / (1 - y/14). This value is a divisor, so it is rounded down to keep the quotient
    // an upper bound.
    const double ratio = next_down(1.0 - next_up(y / 14));
    sum = next_up(sum + next_up(term / ratio));
    for (unsigned i = 0; i < halvings; ++i) {
        sum = next_up(sum * sum);
        if (std::isinf(sum)) {
            return std::nullopt;
        }
    }
    if (!std::isfinite(sum) || !(sum >= 1.0)) {
        return std::nullopt;
    }
    return sum;
}

// Cauchy estimate on the circle of radius ρ: the majorant of the whole product there, times q^n/(1
// - q) with q = x/ρ and n = plan.terms. An absent result rules out only this radius; the search
// goes on with the others.
std::optional<double> bound_at_radius(const Row& phase_magnitudes, const FactorRows& factor_rows,
                                      std::size_t factor_count, Enclosure omega, double c, double x,
                                      double rho, const CauchyPlan& plan) noexcept {
    // At ρ <= x the quotient x/ρ is at least 1 and the geometric tail has no finite sum.
    if (rho <= x) {
        return std::nullopt;
    }
    const auto compute_majorant = [&] {
        return phase_majorant(phase_magnitudes, rho);
    };
    const Enclosure m_a = plan.cache != nullptr ? plan.cache->cached_majorant(rho, compute_majorant)
                                                : compute_majorant();
    Enclosure m_c = majorant(factor_rows[0], rho);
    for (std::size_t i = 1; i < factor_count; ++i) {
        m_c = mul_exact_zero(m_c, majorant(factor_rows[i], rho));
    }
    // The exponent depends on omega as well as on ρ, so this lookup also passes the frequency key,
    // while the phase majorant above needs ρ alone. Only the upper end matters, because exp_upper
    // increases with its argument.
    const auto compute_exponent = [&] {
        return exp_upper(mul_exact_zero(omega, m_a).upper);
    };
    const std::optional<double> e =
        plan.cache != nullptr
            ? plan.cache->cached_exp_bound(rho, plan.frequency_key, compute_exponent)
            : compute_exponent();
    if (!e) {
        return std::nullopt;
    }
    const Enclosure q = interval::div(point(x), point(rho));
    const Enclosure d = interval::sub({1.0, 1.0}, q);
    // Even with x < ρ, outward rounding of the quotient can bring the lower end of 1 - q down to
    // zero, and the division by d below needs it positive.
    if (!(d.lower > 0.0)) {
        return std::nullopt;
    }
    // The power cache stores one fixed exponent, cached_order; any other number of terms is
    // multiplied out afresh.
    const Enclosure p = plan.terms == cell_taylor::cached_order
                            ? cell_taylor::power_24(plan.powers, x, rho, q)
                            : cell_taylor::power(q, static_cast<unsigned>(plan.terms));
    const Enclosure h = mul_exact_zero(mul_exact_zero(m_c, point(c)),
                                       mul_exact_zero(point(*e), interval::div(p, d)));
    if (!std::isfinite(h.upper) || !(h.upper >= 0.0)) {
        return std::nullopt;
    }
    return h.upper;
}

CauchyBound bounds(std::span<const Enclosure> phase,
                   std::span<const std::span<const Enclosure>> factors, std::uint64_t harmonic,
                   const CauchyPlan& plan, double c, double x) noexcept {
    const CauchyBound refused;
    if (phase.empty() || phase.size() > most_coefficients || factors.empty() ||
        factors.size() > most_factors || !bounds_finite(phase)) {
        return refused;
    }
    for (const std::span<const Enclosure> factor : factors) {
        if (factor.empty() || factor.size() > most_coefficients || !bounds_finite(factor)) {
            return refused;
        }
    }
    if (!std::isfinite(c) || c < 0.0 || harmonic > largest_harmonic || !std::isfinite(x) ||
        x < 0.0 || plan.terms < 1 || plan.terms > most_terms) {
        return refused;
    }
    const CauchyBound zero{true, 0.0};
    // Every omitted term carries a factor c and at least one factor x, since plan.terms is at
    // least 1, so the remainder vanishes.
    if (c == 0.0 || x == 0.0) {
        return zero;
    }
    std::size_t factor_degrees = 0;
    for (const std::span<const Enclosure> factor : factors) {
        if (all_exact_zero(factor)) {
            return zero;
        }
        factor_degrees += cell_taylor::degree(factor);
    }
    // With a constant phase the exponential is a constant factor and the product is a polynomial
    // of degree factor_degrees. Factors of degrees 3 and 4 give degree 7, so eight terms leave
    // nothing out, while seven still need a bound.
    const bool constant_phase = harmonic == 0 || all_exact_zero(phase.subspan(1));
    if (constant_phase && factor_degrees < plan.terms) {
        return zero;
    }

    // A cache supplies the magnitudes and slope sums of the phase it was built from, so plan.cache
    // has to belong to the phase passed here.
    const Row a = plan.cache != nullptr ? plan.cache->magnitudes() : magnitudes(phase);
    const FactorRows rows = factor_magnitudes(factors);
    const std::optional<Enclosure> two_pi = trig::two_pi_bounds();
    if (!two_pi) {
        return refused;
    }
    const auto n = static_cast<double>(harmonic);
    const Enclosure omega = interval::outward(two_pi->lower * n, two_pi->upper * n);
    if (!interval::is_finite(omega)) {
        return refused;
    }
    const std::optional<double> rho0 = cell_taylor::detail::starting_radius(x);
    if (!rho0) {
        return refused;
    }
    // Tests whether the log-log slope of the majorant at s is still within plan.terms. Up to there
    // the growth of the majorant is outweighed by the falling power of x/s. The exponential
    // contributes omega times the phase slope, each factor its own slope / value. Plain rounding
    // is enough, because the result only selects radii and bound_at_radius does the rigorous work.
    const auto admits = [&](double s) {
        const bool cached = plan.cache != nullptr && cell_taylor::power_of_two_exponent(s);
        const double phase_slope = cached ? plan.cache->cached_slope_sum(s) : series_at(a, s).slope;
        double slope = omega.upper * phase_slope;
        for (std::size_t i = 0; i < factors.size(); ++i) {
            const SeriesAt f = series_at(rows[i], s);
            if (f.value > 0.0) {
                slope += f.slope / f.value;
            }
        }
        return std::isfinite(slope) && !(slope > static_cast<double>(plan.terms));
    };
    const double rho_star = cell_taylor::detail::search_radius(*rho0, admits);
    const RemainderBound best = cell_taylor::detail::smallest_bound(
        cell_taylor::detail::candidate_radii(*rho0, rho_star), [&](double rho) {
            return bound_at_radius(a, rows, factors.size(), omega, c, x, rho, plan);
        });
    return {best.found, best.found ? best.bound : 0.0};
}

} // namespace dsp_core::cauchy
