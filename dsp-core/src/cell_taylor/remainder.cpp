// The Taylor remainder bound of a cell composed with a local series, times
// its factor series.
#include <dsp_core/cell_taylor/remainder.hpp>

#include "cell_taylor/radius_search.hpp"

#include <dsp_core/enclosure/interval.hpp>

#include <algorithm>
#include <cmath>

namespace dsp_core::cell_taylor {

namespace {

using interval::add_exact_zero;
using interval::mul_exact_zero;
using interval::point;

template <std::size_t N>
std::array<double, N> magnitudes_of(const std::array<Enclosure, N>& e) noexcept {
    std::array<double, N> m;
    for (std::size_t k = 0; k < N; ++k) {
        m[k] = interval::magnitude(e[k]);
    }
    return m;
}

bool bounds_finite(std::span<const Enclosure> e) noexcept {
    return std::all_of(e.begin(), e.end(),
                       [](Enclosure v) { return interval::has_finite_bounds(v); });
}

bool all_exact_zero(std::span<const Enclosure> e) noexcept {
    return std::all_of(e.begin(), e.end(), [](Enclosure v) { return interval::is_exact_zero(v); });
}

// Σ m_k·s^k and Σ k·m_k·s^k by Horner's rule, in plain binary64.
struct SeriesAt {
    double value = 0.0;
    double slope = 0.0;
};

template <std::size_t N>
SeriesAt series_at(const std::array<double, N>& m, double s) noexcept {
    SeriesAt r;
    for (std::size_t k = N; k-- > 0;) {
        r.value = r.value * s + m[k];
        r.slope = r.slope * s + static_cast<double>(k) * m[k];
    }
    return r;
}

// The majorant Σ m_k ρ^k as an enclosure: V := V·ρ ⊕ [m_k] from the top.
Enclosure majorant(const std::array<double, 20>& m, double rho) noexcept {
    Enclosure v{0.0, 0.0};
    for (std::size_t k = m.size(); k-- > 0;) {
        v = add_exact_zero(interval::scale_exact_zero(v, rho), point(m[k]));
    }
    return v;
}

// An exact zero on either side decides the product before any multiplication, so it stays zero
// even when the other side has overflowed, where 0·∞ would give NaN.
Enclosure product_or_zero(Enclosure x, Enclosure y) noexcept {
    return interval::is_exact_zero(x) || interval::is_exact_zero(y) ? Enclosure{0.0, 0.0}
                                                                    : interval::mul(x, y);
}

} // namespace

// Zero is returned for a constant series and for an all-zero one alike; remainder_bound tells the
// two apart with all_exact_zero.
std::size_t degree(std::span<const Enclosure> coefficients) noexcept {
    for (std::size_t j = coefficients.size(); j-- > 1;) {
        if (!interval::is_exact_zero(coefficients[j])) {
            return j;
        }
    }
    return 0;
}

// Bounds the remainder from one circle of radius ρ: the outer majorant taken at the inner
// majorant's value, times the factor majorants, times q^n/(1 - q) for q = x/ρ. The magnitudes must
// come from finite enclosures and factor_count must be at least 1, since factors[0] is read
// unconditionally.
std::optional<double>
remainder_at_radius(const std::array<double, 8>& a, const std::array<double, 20>& b,
                    const std::array<std::array<double, 20>, most_factors>& factors,
                    std::size_t factor_count, PowerCache* cache, double x, double rho) noexcept {
    const Enclosure q = interval::div(point(x), point(rho));
    if (!std::isfinite(q.lower) || !std::isfinite(q.upper) || !(q.upper < 1.0)) {
        return std::nullopt;
    }
    const Enclosure d = interval::sub({1.0, 1.0}, q);
    if (d.lower <= 0.0) {
        return std::nullopt;
    }
    const Enclosure p = power_24(cache, x, rho, q);

    const Enclosure bv = majorant(b, rho);
    Enclosure av = point(a[0]);
    // An inner majorant of exact zero leaves only the outer constant term, which is already in av.
    if (!interval::is_exact_zero(bv)) {
        av = mul_exact_zero(point(a[7]), bv);
        // Horner's rule for the outer series, entered with a_7·bv already formed. The last pass, k
        // = 0, adds a_0 without multiplying again. With bv = 2, a_7 = 1 and the rest zero, av goes
        // 2, 4, ... up to 128 = 2^7.
        for (std::size_t k = 7; k-- > 0;) {
            av = add_exact_zero(av, point(a[k]));
            if (k > 0) {
                av = mul_exact_zero(av, bv);
            }
        }
    }
    Enclosure cv = majorant(factors[0], rho);
    for (std::size_t i = 1; i < factor_count; ++i) {
        cv = product_or_zero(cv, majorant(factors[i], rho));
    }
    // p/d is the geometric tail q^n + q^(n+1) + ...; at q = 1/2 it is twice its first term.
    const Enclosure e = interval::div(p, d);
    const Enclosure h = product_or_zero(product_or_zero(av, e), cv);
    // The intermediate majorants are checked separately, because a product with an exact zero
    // could hide an infinite one. The test on h.upper is written so that NaN fails it while an
    // exact zero passes.
    if (!interval::is_finite(bv) || !interval::is_finite(av) || !interval::is_finite(cv) ||
        !std::isfinite(h.lower) || !(h.upper == 0.0 || (h.upper > 0.0 && std::isfinite(h.upper)))) {
        return std::nullopt;
    }
    return h.upper;
}

RemainderBound remainder_bound(const Outer& a, const Series& b, std::span<const Series> factors,
                               PowerCache* cache, double x) noexcept {
    const RemainderBound refused;
    // The inner series must have an exact-zero constant term, so that it describes only the
    // displacement from the point where the outer series is expanded.
    if (!bounds_finite(a) || !bounds_finite(b) || factors.empty() ||
        factors.size() > most_factors || !interval::is_exact_zero(b[0])) {
        return refused;
    }
    for (const Series& factor : factors) {
        if (!bounds_finite(factor)) {
            return refused;
        }
    }
    // A radius of zero is refused here, whereas cauchy::bounds answers it with a zero bound.
    if (!std::isfinite(x) || !(x > 0.0)) {
        return refused;
    }
    const RemainderBound exact{true, 0.0, 0};
    if (all_exact_zero(a)) {
        return exact;
    }
    // Composition multiplies degrees and a product adds them: an outer degree of 7, an inner one
    // of 3 and a factor of degree 2 give 7·3 + 2 = 23. A total below remainder_order means that
    // the polynomial has no omitted terms.
    std::size_t total_degree = degree(a) * degree(b);
    for (const Series& factor : factors) {
        if (all_exact_zero(factor)) {
            return exact;
        }
        total_degree += degree(factor);
    }
    if (total_degree < remainder_order) {
        return exact;
    }

    const std::array<double, 8> am = magnitudes_of(a);
    const std::array<double, 20> bm = magnitudes_of(b);
    std::array<std::array<double, 20>, most_factors> cm{};
    // Rows past factors.size() stay zero and are not read, since the count is passed along with
    // them.
    for (std::size_t i = 0; i < factors.size(); ++i) {
        cm[i] = magnitudes_of(factors[i]);
    }
    const std::optional<double> rho0 = detail::starting_radius(x);
    if (!rho0) {
        return refused;
    }
    // d log F(s) / d log s of the majorants: the composite's, then each
    // factor's.
    const auto admits = [&](double s) {
        const SeriesAt u = series_at(bm, s);
        const SeriesAt w = series_at(am, u.value);
        // Chain rule for log-log slopes: the inner slope times the outer slope taken at the inner
        // value. An inner series with only an s^2 term and an outer one with only a cube give 2·3
        // = 6. The guards avoid dividing by zero when a series vanishes.
        double slope =
            w.value > 0.0 && u.value > 0.0 ? (u.slope / u.value) * (w.slope / w.value) : 0.0;
        for (std::size_t i = 0; i < factors.size(); ++i) {
            const SeriesAt c = series_at(cm[i], s);
            if (c.value > 0.0) {
                slope += c.slope / c.value;
            }
        }
        // Overflow in any of the sums ends the doubling, just as a slope beyond the order does.
        return std::isfinite(u.value) && std::isfinite(w.value) && std::isfinite(slope) &&
               slope <= static_cast<double>(remainder_order);
    };
    const double rho_star = detail::search_radius(*rho0, admits);
    // Each candidate is evaluated rigorously, so a poorly chosen radius can make the bound larger
    // but not wrong.
    return detail::smallest_bound(detail::candidate_radii(*rho0, rho_star), [&](double rho) {
        return remainder_at_radius(am, bm, cm, factors.size(), cache, x, rho);
    });
}

} // namespace dsp_core::cell_taylor
