// Series products, composition, the shared Taylor basis and its projection.
#include "synth/phase_reconstruction/integration/taylor/series.hpp"

#include <dsp_core/enclosure/interval.hpp>
#include <dsp_core/enclosure/packed.hpp>
#include <dsp_core/periodic/shared_basis.hpp>

#include <algorithm>

namespace synth_core::phase_reconstruction {

namespace {

namespace interval = dsp_core::interval;
using dsp_core::Enclosure;
using interval::add_exact_zero;
using interval::is_exact_zero;
using interval::mul_exact_zero;

// Provides the truncated interval arithmetic on series and the step from a series to lane values.
// A panel's basis is built once from power moments, one row per lane and one column per degree; a
// series is then projected by summing its coefficients times those columns. Products and
// compositions drop degrees beyond their fixed output length, and exactly zero terms are skipped
// so that they stay exact zeros. The basis can be kept in a cell that holds the first outcome for
// later callers. The moment count of 31 covers the highest index read, 23 + 7 = 30.
constexpr std::size_t power_moments = 31;
constexpr std::size_t basis_degree_terms = 8; // the coefficients of a degree-7 weight

// out = a b truncated to out.size() terms (out starts exact zero).
void convolve_into(bool packed, std::span<const Enclosure> a, std::span<const Enclosure> b,
                   std::span<Enclosure> out) noexcept {
    const std::size_t terms = out.size();
    for (std::size_t i = 0; i < std::min(a.size(), terms); ++i) {
        if (is_exact_zero(a[i])) {
            continue;
        }
        // Cuts the row at the end of the output: with 24 terms, i = 10 and a b of 20 entries, only
        // the first 14 are used.
        const std::size_t lanes = std::min(terms - i, b.size());
        if (packed) {
            dsp_core::packed::accumulate_scaled(true, b.first(lanes), out.subspan(i, lanes), a[i]);
            continue;
        }
        for (std::size_t l = 0; l < lanes; ++l) {
            if (!is_exact_zero(b[l])) {
                out[i + l] = add_exact_zero(out[i + l], mul_exact_zero(a[i], b[l]));
            }
        }
    }
}

} // namespace

// The first outcome is kept, a failure included, and later calls ignore their parameters. Callers
// sharing a cell must therefore pass the same ones. The reference leads into the cell.
const SharedTaylorBasisOutcome&
SharedTaylorBasisCell::initialize(const TaylorBasisParameters& parameters) noexcept {
    if (!outcome_) {
        outcome_.emplace(taylor::build_shared_basis(parameters));
    }
    return *outcome_;
}

namespace taylor {

// Integrates s^n times each lane's weight between u and v. Coefficient k gains x^k and each moment
// one more x, the pattern of the substitution t = a + x s.
SharedTaylorBasisOutcome build_shared_basis(const TaylorBasisParameters& parameters) noexcept {
    const Enclosure x = interval::point(parameters.x);
    const Enclosure a = interval::point(parameters.a);

    std::array<Enclosure, power_moments> moments{};
    Enclosure p = parameters.v;
    Enclosure q = parameters.u;
    for (std::size_t i = 0; i < power_moments; ++i) {
        // At this point p and q hold v^(i+1) and u^(i+1), so the difference must be taken before
        // they advance. With u = -1 and v = 1 the quotients run 2, 0, 2/3, before the factor x.
        const Enclosure d = interval::sub(p, q);
        const Enclosure f = interval::div(d, interval::point(static_cast<double>(i + 1)));
        q = mul_exact_zero(q, parameters.u);
        p = mul_exact_zero(p, parameters.v);
        moments[i] = mul_exact_zero(f, x);
    }

    SharedTaylorBasis basis;
    for (std::size_t j = 0; j < lane_count; ++j) {
        // One lane without an entry fails the whole build, so no partly filled basis is returned.
        const auto entry = dsp_core::taylor::shared_basis_entry(static_cast<unsigned>(j), a);
        if (!entry) {
            return std::unexpected(PhaseMixtureFailure::NonfiniteEnclosure);
        }
        std::array<Enclosure, basis_degree_terms> scaled{};
        Enclosure power{1.0, 1.0};
        for (std::size_t k = 0; k < basis_degree_terms; ++k) {
            scaled[k] = mul_exact_zero((*entry)[k], power);
            power = mul_exact_zero(power, x);
        }
        for (std::size_t n = 0; n < taylor_terms; ++n) {
            Enclosure sum{0.0, 0.0};
            for (std::size_t k = 0; k < basis_degree_terms; ++k) {
                sum = add_exact_zero(sum, mul_exact_zero(scaled[k], moments[n + k]));
            }
            basis.rows[j][n] = sum;
        }
    }
    return basis;
}

TaylorSeries convolve(bool packed, std::span<const Enclosure> a,
                      std::span<const Enclosure> b) noexcept {
    TaylorSeries product{};
    convolve_into(packed, a, b, product);
    return product;
}

// Adds up polynomial[k] times the k-th power of the series, starting from the power 1. Polynomial
// (1, 2, 3) and series (0, 2) give (1, 4, 12), outward rounding aside. Polynomial coefficients
// past the 25th are ignored, which is exact for the kept degrees only when the series has a zero
// constant.
ComposedSeries compose_polynomial(std::span<const Enclosure> polynomial,
                                  std::span<const Enclosure> series) noexcept {
    ComposedSeries result{};
    ComposedSeries power{};
    power[0] = {1.0, 1.0};
    const std::size_t count = std::min(polynomial.size(), composition_terms);
    for (std::size_t k = 0; k < count; ++k) {
        for (std::size_t i = 0; i < composition_terms; ++i) {
            result[i] = add_exact_zero(result[i], mul_exact_zero(polynomial[k], power[i]));
        }
        if (k + 1 < count) { // the power after the last coefficient is never read
            // The product accumulates into its output, so it needs a fresh zero array apart from
            // the power it reads.
            ComposedSeries next{};
            convolve_into(false, power, series, next);
            power = next;
        }
    }
    return result;
}

LaneEnclosures project_onto_basis(bool packed, const TaylorSeries& series,
                                  const SharedTaylorBasis& basis) noexcept {
    LaneEnclosures out;
    for (std::size_t n = 0; n < taylor_terms; ++n) {
        if (is_exact_zero(series[n])) {
            continue;
        }
        // Rows are stored by lane, while the accumulation takes one coefficient across all lanes,
        // so the column for degree n is gathered first.
        std::array<Enclosure, lane_count> column{};
        for (std::size_t j = 0; j < lane_count; ++j) {
            column[j] = basis.rows[j][n];
        }
        if (packed) {
            dsp_core::packed::accumulate_scaled(true, column, out.lanes, series[n]);
            continue;
        }
        for (std::size_t j = 0; j < lane_count; ++j) {
            out.lanes[j] = add_exact_zero(out.lanes[j], mul_exact_zero(series[n], column[j]));
        }
    }
    return out;
}

} // namespace taylor

namespace midpoint_radius {

// The radius is added as the enclosure it is, not mirrored around zero: midpoint 0.9 with [-0.2,
// 0.2] gives about [0.7, 1] after the clamp.
Enclosure clamped(Enclosure radius, double midpoint) noexcept {
    return interval::clamp(interval::add(interval::point(midpoint), radius), -1.0, 1.0);
}

} // namespace midpoint_radius

} // namespace synth_core::phase_reconstruction
