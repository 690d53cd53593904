// Moment-set re-expression: compression of the traversal into [0, t] and
// [t, 1].
#include <dsp_core/moments/moment_set.hpp>

#include <dsp_core/enclosure/interval.hpp>

#include <algorithm>

namespace dsp_core::moment_tree {

namespace {

using interval::is_exact_one;

using interval::add_exact_zero;
using interval::mul_exact_zero;

// Mirrors the traversal: Bernstein polynomial k at 1 - y is polynomial 7 - k at y.
MomentSet reversed(MomentSet m) noexcept {
    std::reverse(m.begin(), m.end());
    return m;
}

Enclosure one_minus(Enclosure t) noexcept {
    return interval::clamp(interval::sub({1.0, 1.0}, t), 0.0, 1.0);
}

} // namespace

std::optional<MomentSet> finite_moments(const MomentSet& m) noexcept {
    for (const Enclosure& e : m) {
        if (!interval::has_finite_bounds(e)) {
            return std::nullopt;
        }
    }
    return m;
}

MomentSet scale_moments(const MomentSet& m, Enclosure w) noexcept {
    MomentSet out;
    for (std::size_t k = 0; k < m.size(); ++k) {
        out[k] = mul_exact_zero(w, m[k]);
    }
    return out;
}

// Replaces each Bernstein weight at u by the one at t·u. In closed form w[j] is the sum over e >=
// j of C(e, j) t^j s^(e-j) m[e], so t = 0 gathers the sum of all moments in w[0] and leaves the
// rest zero.
std::optional<MomentSet> prefix_moments(const MomentSet& m, Enclosure t) noexcept {
    if (is_exact_one(t)) {
        return finite_moments(m);
    }
    const Enclosure s = interval::is_exact_zero(t) ? Enclosure{1.0, 1.0} : one_minus(t);
    // W holds the coefficients of X^j of the partial form; each round
    // multiplies it by (t·X + s·Y) and adds the next moment times Y^degree.
    MomentSet w{};
    w[0] = m[7];
    for (std::size_t e = 7; e >= 1; --e) {
        const std::size_t c = 7 - e;
        w[c + 1] = mul_exact_zero(t, w[c]);
        // Runs downwards so that w[j - 1] still holds the previous round's value.
        for (std::size_t j = c; j >= 1; --j) {
            w[j] = add_exact_zero(mul_exact_zero(s, w[j]), mul_exact_zero(t, w[j - 1]));
        }
        w[0] = add_exact_zero(m[e - 1], mul_exact_zero(s, w[0]));
    }
    return finite_moments(w);
}

// Compressing into [t, 1] is the mirrored prefix by 1 - t. Exact ends get exact complements, so t
// = 0 takes the unchanged path of prefix_moments().
std::optional<MomentSet> suffix_moments(const MomentSet& m, Enclosure t) noexcept {
    Enclosure complement = one_minus(t);
    if (interval::is_exact_zero(t)) {
        complement = {1.0, 1.0};
    } else if (is_exact_one(t)) {
        complement = {0.0, 0.0};
    }
    const std::optional<MomentSet> r = prefix_moments(reversed(m), complement);
    if (!r) {
        return std::nullopt;
    }
    return reversed(*r);
}

} // namespace dsp_core::moment_tree
