// The anchor table's insertion and its shift to a panel's expansion point.
#include "synth/phase_reconstruction/integration/mixture/anchors/derivatives.hpp"

#include <dsp_core/enclosure/interval.hpp>

#include <cmath>

namespace synth_core::phase_reconstruction::anchors {

namespace {

namespace interval = dsp_core::interval;
using dsp_core::Enclosure;
using dsp_core::TaylorTerms;

// Keeps Taylor blocks of mixture components at an anchor point and moves them to another point on
// request. insert validates everything before it writes, then reuses the component's entry or
// takes the next slot. build_derivatives looks the entry up by address, shifts its first 24 terms
// by Horner's scheme in interval arithmetic, and widens each for the term left out of the shift.
// The stored address ties both together, so a component's bounds must stay in place while its
// entry is in use.
constexpr std::size_t terms = 25;
constexpr std::size_t shifted_terms = terms - 1; // c_0 … c_23

// C(24, k), k = 0 … 24, by Pascal's rule (every entry fits binary64 exactly).
constexpr std::array<double, terms> binomial_24 = [] {
    std::array<std::uint64_t, terms> row{};
    row[0] = 1;
    for (std::size_t n = 1; n < terms; ++n) {
        // k runs downward so that row[k - 1] still belongs to the previous row: 1 2 1 becomes 1 3
        // 3 1, whereas an upward run would add entries already updated.
        for (std::size_t k = n; k > 0; --k) {
            row[k] += row[k - 1];
        }
    }
    std::array<double, terms> out{};
    for (std::size_t k = 0; k < terms; ++k) {
        out[k] = static_cast<double>(row[k]);
    }
    return out;
}();

bool finite_block(const TaylorTerms& block) noexcept {
    for (const Enclosure& term : block) {
        if (!interval::has_finite_bounds(term)) {
            return false;
        }
    }
    return true;
}

bool usable_bound(double d) noexcept {
    return std::isfinite(d) && d >= 0.0;
}

// Compares addresses, not contents: two components with equal bounds remain separate entries.
const DerivativeAnchor* find(const DerivativeAnchors& table, const AnchorBounds& component) {
    for (const DerivativeAnchor& entry : table.entries) {
        if (entry.component == &component) {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace

bool insert(DerivativeAnchors& table, const AnchorBounds& component, const TaylorTerms& block,
            double a, double b) noexcept {
    if (!std::isfinite(a) || !std::isfinite(b) || !finite_block(block)) {
        return false;
    }
    for (double d : component) {
        if (!usable_bound(d)) {
            return false;
        }
    }
    // Overwriting in place keeps one entry per component; a second one would leave find returning
    // the older block.
    for (DerivativeAnchor& entry : table.entries) {
        if (entry.component == &component) {
            entry = {&component, a, block};
            return true;
        }
    }
    table.entries[table.next_slot % anchor_slots] = {&component, a, block};
    table.next_slot = (table.next_slot + 1) % anchor_slots;
    return true;
}

std::optional<TaylorTerms> build_derivatives(const DerivativeAnchors& table,
                                             const AnchorBounds& component, double a,
                                             double b) noexcept {
    const DerivativeAnchor* entry = find(table, component);
    if (entry == nullptr || !std::isfinite(a) || !std::isfinite(b)) {
        return std::nullopt;
    }
    TaylorTerms d{};
    // Tested after the lookup, so even a silent component needs an entry, but before the block, δ
    // and M are checked.
    if (component[0] == 0.0) {
        return d;
    }
    // A panel expanded at the anchor itself shifts by an exact zero: the
    // difference of equal points is exact, so no widening is owed.
    const double p = entry->position;
    const Enclosure delta =
        (a == p && b == p) ? Enclosure{0.0, 0.0} : interval::sub({a, b}, interval::point(p));
    const double m = component[terms - 1];
    if (!finite_block(entry->block) || !interval::has_finite_bounds(delta) || !usable_bound(m)) {
        return std::nullopt;
    }

    // Horner's shift of c_0 … c_23 by δ: d_k = Σ_{m >= k} C(m, k) c_m δ^(m - k).
    const TaylorTerms& c = entry->block;
    // With three terms c0, c1, c2 the rows give d0 = c2, then d1 = c2 and d0 = c2 δ + c1, and
    // finally d2 = c2, d1 = 2 c2 δ + c1, d0 = c0 + c1 δ + c2 δ². The inner loop runs downward
    // because d[k - 1] must still hold the previous row's value.
    d[0] = c[shifted_terms - 1];
    for (std::size_t row = shifted_terms - 1; row-- > 0;) {
        for (std::size_t k = shifted_terms - 1 - row; k > 0; --k) {
            d[k] = interval::add_exact_zero(interval::mul_exact_zero(d[k], delta), d[k - 1]);
        }
        d[0] = interval::add_exact_zero(interval::mul_exact_zero(d[0], delta), c[row]);
    }

    // Room for term 24: C(24, k) M ρ^(24 - k) in term k.
    const double rho = interval::magnitude(delta);
    std::array<Enclosure, terms> power{};
    power[0] = {1.0, 1.0};
    for (std::size_t n = 1; n < terms; ++n) {
        // A zero ρ needs exact zeros here; the plain outward product could widen them and add room
        // to an unshifted block.
        power[n] = rho == 0.0 ? Enclosure{0.0, 0.0} : interval::mul(power[n - 1], {rho, rho});
    }
    for (std::size_t k = 0; k < shifted_terms; ++k) {
        // The exponent is 24 - k: for M = 2 and ρ = 0.5, term 23 gets 24 · 2 · 0.5 = 24 and term
        // 22 gets 276 · 2 · 0.25 = 138, before outward rounding.
        const Enclosure scale = power[terms - 1 - k];
        double room = 0.0;
        if (m != 0.0 && !interval::is_exact_zero(scale)) {
            const Enclosure r =
                interval::mul(interval::mul({m, m}, scale), interval::point(binomial_24[k]));
            if (!std::isfinite(r.lower)) {
                return std::nullopt;
            }
            room = r.upper;
        }
        if (!usable_bound(room)) {
            return std::nullopt;
        }
        if (room != 0.0) {
            d[k] = interval::add_exact_zero(d[k], {-room, room});
        }
    }
    // The anchor's own term 24 is checked for finite bounds but never used in the shift; M alone
    // bounds this term.
    d[terms - 1] = {-m, m};
    if (!finite_block(d)) {
        return std::nullopt;
    }
    return d;
}

} // namespace synth_core::phase_reconstruction::anchors
