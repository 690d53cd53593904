// The shared Taylor basis: one Bernstein basis polynomial re-expanded about an
// interval expansion point.
#include <dsp_core/periodic/shared_basis.hpp>

#include <dsp_core/enclosure/interval.hpp>
#include <dsp_core/gauss16/bernstein7.hpp>

#include <cmath>

namespace dsp_core::taylor {

namespace {

// out_m = Σ_{i=0..m} f_i·g_(m-i), i increasing; a product only of two factors
// that are not exact zero, sums with the exact-zero addition from [0, 0].
BasisColumn truncated_product(const BasisColumn& f, const BasisColumn& g) noexcept {
    BasisColumn out{};
    for (std::size_t m = 0; m < out.size(); ++m) {
        for (std::size_t i = 0; i <= m; ++i) {
            if (interval::is_exact_zero(f[i]) || interval::is_exact_zero(g[m - i])) {
                continue;
            }
            out[m] = interval::add_exact_zero(out[m], interval::mul(f[i], g[m - i]));
        }
    }
    return out;
}

} // namespace

std::optional<BasisColumn> shared_basis_entry(unsigned k, double a, double b) noexcept {
    if (k > 7 || !std::isfinite(a) || !std::isfinite(b) || a < 0.0 || b > 1.0) {
        return std::nullopt;
    }
    const Enclosure t{a, b};
    const Enclosure one_minus_t = interval::sub({1.0, 1.0}, t);
    BasisColumn p{};
    p[0] = interval::point(bernstein7::binomials[k]);
    for (unsigned j = 0; j < 7; ++j) {
        BasisColumn factor{};
        if (k <= j) {
            factor[0] = one_minus_t;
            factor[1] = {-1.0, -1.0};
        } else {
            factor[0] = t;
            factor[1] = {1.0, 1.0};
        }
        p = truncated_product(p, factor);
    }
    return p;
}

std::optional<BasisColumn> shared_basis_entry(unsigned k, Enclosure t) noexcept {
    return shared_basis_entry(k, t.lower, t.upper);
}

} // namespace dsp_core::taylor
