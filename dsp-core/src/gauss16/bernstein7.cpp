// The degree-7 Bernstein basis over an interval parameter.
#include <dsp_core/gauss16/bernstein7.hpp>

#include <dsp_core/enclosure/interval.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>

namespace dsp_core::bernstein7 {

// Expects factors that stand for nonnegative quantities, which is why negative bounds can be cut
// to zero at the end. For [0, 0.5] times [0.5, 1], the raw range is [0, 0.5]; the outward step
// takes the lower bound below zero and the final maximum restores it.
Enclosure nonnegative_product(Enclosure x, Enclosure y) noexcept {
    if (x.upper == 0.0 || y.upper == 0.0) {
        return {0.0, 0.0};
    }
    const double ac = x.lower * y.lower;
    const double ad = x.lower * y.upper;
    const double bc = x.upper * y.lower;
    const double bd = x.upper * y.upper;
    // This widest nonnegative range stays in place when a product is NaN, as zero times infinity
    // is.
    Enclosure p{0.0, interval::infinity};
    if (!std::isnan(ac) && !std::isnan(ad) && !std::isnan(bc) && !std::isnan(bd)) {
        p = interval::outward(std::min({ac, ad, bc, bd}), std::max({ac, ad, bc, bd}));
    }
    return {std::max(p.lower, 0.0), std::max(p.upper, 0.0)};
}

Enclosure term(const std::array<double, 8>& binomial, const Powers& t_powers,
               const Powers& one_minus_t_powers, unsigned i) noexcept {
    LUTMORA_INVARIANT(i < binomial.size(), "a Bernstein term index lies in 0..7");
    const Enclosure product = nonnegative_product(t_powers[i], one_minus_t_powers[7 - i]);
    // A Bernstein basis polynomial stays within 0 and 1 on the unit interval, so the clamp removes
    // only excess width.
    return interval::clamp(nonnegative_product(product, interval::point(binomial[i])), 0.0, 1.0);
}

std::optional<Basis> basis_enclosure(double a, double b) noexcept {
    if (!std::isfinite(a) || !std::isfinite(b) || a < 0.0 || b > 1.0) {
        return std::nullopt;
    }
    const Enclosure t{a, b};
    // 1 - t falls as t rises, so the bounds trade places: [0.25, 0.5] gives [0.5, 0.75], one step
    // wider at each end. A reversed pair becomes [0, 1] after the clamp.
    const Enclosure one_minus_t =
        interval::clamp(a <= b ? Enclosure{interval::next_down(1.0 - b), interval::next_up(1.0 - a)}
                               : interval::whole_line(),
                        0.0, 1.0);
    Powers t_powers;
    Powers complement_powers;
    // Power zero is exactly 1, even for t = 0, so the first and last terms hold at the interval's
    // ends.
    t_powers[0] = {1.0, 1.0};
    complement_powers[0] = {1.0, 1.0};
    for (unsigned k = 1; k < t_powers.size(); ++k) {
        t_powers[k] = nonnegative_product(t_powers[k - 1], t);
        complement_powers[k] = nonnegative_product(complement_powers[k - 1], one_minus_t);
    }
    Basis basis;
    for (unsigned i = 0; i < basis.size(); ++i) {
        basis[i] = term(binomials, t_powers, complement_powers, i);
        // One term without finite bounds discards the whole basis, so callers never receive a
        // partly filled one.
        if (!interval::has_finite_bounds(basis[i])) {
            return std::nullopt;
        }
    }
    return basis;
}

} // namespace dsp_core::bernstein7
