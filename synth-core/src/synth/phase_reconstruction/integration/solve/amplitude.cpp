// The amplitude solve of a component over a stable panel, and the lanes of a
// cell-polynomial component.
#include "synth/phase_reconstruction/integration/solve/amplitude.hpp"

#include "synth/phase_reconstruction/enclosure_constants.hpp"
#include "synth/phase_reconstruction/enclosure_magnitude.hpp"
#include "synth/phase_reconstruction/integration/mixture/components.hpp"

#include <synth_core/synth/phase_reconstruction/finite_bounds.hpp>

#include <base_core/invariant.hpp>
#include <dsp_core/cauchy/bounds.hpp>
#include <dsp_core/cell_taylor/bounds.hpp>
#include <dsp_core/cell_taylor/remainder.hpp>
#include <dsp_core/enclosure/interval.hpp>
#include <dsp_core/enclosure/packed.hpp>

#include <algorithm>
#include <bit>
#include <cmath>

namespace synth_core::phase_reconstruction {

namespace {

namespace interval = dsp_core::interval;
using dsp_core::Enclosure;
using interval::add_exact_zero;
using interval::is_exact_zero;
using interval::mul_exact_zero;

using phase_reconstruction::enclosure_constants::one;
using phase_reconstruction::enclosure_constants::zero;

namespace amplitude_detail {

// Bounds what truncating a component's product series leaves out of each lane, and turns the kept
// terms into lane enclosures. Two paths share the helpers here. The first multiplies the factor
// series, solves for a bound z, and later joins that stored product with the waveform's terms. The
// second takes a cell's precomputed series and does bound and moments in one pass. Both read a
// panel's powers and basis prepared beforehand, and both refuse inputs tied to another panel by
// comparing addresses, so the expansion, component and storage must stay in place between calls.
// Failures come back as empty results or error codes.
bool all_bounds_finite(std::span<const Enclosure> values) noexcept {
    return FiniteBounds::next(values) == nullptr;
}

// ±0 or a positive finite number.
bool usable_bound(double z) noexcept {
    // The comparison already refuses NaN and negative values, and isfinite adds the refusal of
    // +infinity. -0.0 passes because it compares equal to 0.0.
    return std::isfinite(z) && z >= 0.0;
}

// [x, x], the whole line for a NaN x.
Enclosure point_or_whole(double x) noexcept {
    // The whole line has infinite bounds, so a NaN turned into it is caught by a later finiteness
    // check, unless an exactly zero factor drops it first.
    return std::isnan(x) ? interval::whole_line() : interval::point(x);
}

// |e|, the whole line when a bound is NaN.
Enclosure magnitude_or_whole(Enclosure e) noexcept {
    if (std::isnan(e.lower) || std::isnan(e.upper)) {
        return interval::whole_line();
    }
    return magnitude_enclosure(e);
}

// The answer is handed to the products, accumulations and projections of a panel, so they all take
// the same packed or scalar route.
bool vector_kernels(const PanelExpansion& expansion) noexcept {
    return expansion.state == PanelExpansionState::Vector;
}

} // namespace amplitude_detail

using namespace amplitude_detail;

} // namespace

// Identity is tested by the address of the coefficients, not by their values: a channel now
// pointing at an equal copy elsewhere does not match. A null mixture is refused here too, before
// it is dereferenced.
bool ComponentViews::matches(const PanelExpansion& expansion,
                             const CompletionChannels& channels) noexcept {
    if (!expansion.views || channels.mixture == nullptr) {
        return false;
    }
    for (std::size_t k = 0; k < channels.mixture->channels.size(); ++k) {
        const ChannelView& now = channels.mixture->channels[k];
        const ChannelView& then = expansion.views->channels[k];
        if (&now.coefficients() != &then.coefficients() || now.cells() != then.cells()) {
            return false;
        }
    }
    return true;
}

namespace amplitude {

// Builds the images in row order, so row r lands in series r + 1, and an empty row list gives the
// first block alone with count 1. With block (2, 3), rate 0.5 and value 1 the image is (2, 1.5),
// outward rounding aside. Both the selected inputs and the results are checked, since finite
// inputs can still overflow in the product.
std::optional<FactorSeries> factor_series(const ChannelCoefficients& first,
                                          const ChannelCoefficients& second,
                                          const ChannelCoefficients& third,
                                          std::span<const FactorRow> rows) noexcept {
    if (rows.size() > most_factor_rows) {
        return std::nullopt;
    }
    FactorSeries out;
    out.series[0] = first;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const FactorRow& row = rows[r];
        // The argument order fixes what a selector means. Both callers pass channels 1, 3 and 2 in
        // that order, so selector 1 reads channel 3 and any value above 1 reads channel 2.
        const ChannelCoefficients& block =
            row.selector == 0 ? first : (row.selector == 1 ? second : third);
        if (!interval::has_finite_bounds(row.rate) || !interval::has_finite_bounds(row.value) ||
            !all_bounds_finite(block)) {
            return std::nullopt;
        }
        ChannelCoefficients& image = out.series[r + 1];
        // The offset belongs to the constant term alone; the higher coefficients are only scaled.
        image[0] = add_exact_zero(mul_exact_zero(block[0], row.rate), row.value);
        for (std::size_t k = 1; k < channel_terms; ++k) {
            image[k] = mul_exact_zero(block[k], row.rate);
        }
    }
    out.count = rows.size() + 1;
    // Series 0 is checked here even when no row selected it, and each series is known to be finite
    // before its degree is taken.
    for (std::size_t s = 0; s < out.count; ++s) {
        if (!all_bounds_finite(out.series[s])) {
            return std::nullopt;
        }
        out.degrees[s] = dsp_core::cell_taylor::degree(out.series[s]);
    }
    return out;
}

// Folds the series into an accumulator, tracking its degree f so that the loops stop at the last
// coefficient that can be nonzero.
std::optional<ComposedSeries> series_product(const FactorSeries& factors) noexcept {
    LUTMORA_INVARIANT(factors.count >= 1 && factors.count <= most_factor_series,
                      "a factor series holds one to three series");
    ComposedSeries acc{};
    std::copy(factors.series[0].begin(), factors.series[0].end(), acc.begin());
    std::uint64_t f = std::min<std::uint64_t>(factors.degrees[0], remainder_degree);
    for (std::size_t r = 1; r < factors.count; ++r) {
        const ChannelCoefficients& series = factors.series[r];
        const std::uint64_t e = factors.degrees[r];
        // Two series of degree 19 would reach degree 38, so h is cut to 24; at i = 10 the inner
        // loop then ends at j = 14. As f never exceeds h, the unsigned h - i cannot wrap.
        const std::uint64_t h = std::min<std::uint64_t>(f + e, remainder_degree);
        ComposedSeries next{};
        for (std::uint64_t i = 0; i <= f; ++i) {
            if (is_exact_zero(acc[i])) {
                continue;
            }
            for (std::uint64_t j = 0; j <= std::min(e, h - i); ++j) {
                LUTMORA_INVARIANT(i + j < composition_terms,
                                  "a product coefficient index stays below 25");
                if (is_exact_zero(series[j])) {
                    continue;
                }
                // Plain mul is enough because both factors were just tested for exact zero. The
                // sum goes to a separate array, since acc is still read by later values of i.
                next[i + j] = add_exact_zero(next[i + j], interval::mul(acc[i], series[j]));
            }
        }
        acc = next;
        f = h;
    }
    if (!all_bounds_finite(acc)) {
        return std::nullopt;
    }
    return acc;
}

ComposedSeries point_coefficients(const AmplitudeComponent& component) noexcept {
    ComposedSeries out{};
    for (std::size_t k = 0; k < composition_terms; ++k) {
        out[k] = point_or_whole(component.bounds[k]);
    }
    return out;
}

// Either end may lie farther from the expansion point: end coordinates -0.3 and 0.2 give 0.3. fmax
// returns the other operand when one is NaN, so the result is NaN only when both are.
double expansion_radius(const PanelExpansion& expansion) noexcept {
    return std::fmax(magnitude_enclosure(expansion.begin_coordinate).upper,
                     magnitude_enclosure(expansion.end_coordinate).upper);
}

// Tries the cheap bound, then falls back to multiplying majorants. The rows are needed besides the
// finished factor series because the fallback rebuilds the factors from refined channels.
Solve solve(const PanelExpansion& expansion, const AmplitudeComponent& component,
            const FactorSeries& factors, std::span<const FactorRow> rows,
            dsp_core::PowerCache* whole_interval, dsp_core::PhasePlanCache* phase_plan) noexcept {
    const double m = expansion_radius(expansion);

    // The Cauchy bound first: cheap, and with caches shared across the
    // components of the sample.
    const std::span<const Enclosure> phase =
        phase_plan != nullptr ? phase_plan->phase()
                              : std::span<const Enclosure>(expansion.channels[0]);
    std::array<std::span<const Enclosure>, most_factor_series> spans{};
    const std::size_t count = std::min<std::size_t>(factors.count, most_factor_series);
    for (std::size_t k = 0; k < count; ++k) {
        spans[k] = factors.series[k];
    }
    const dsp_core::CauchyPlan plan{phase_plan, component.harmonics, remainder_degree,
                                    whole_interval};
    const dsp_core::CauchyBound cauchy = dsp_core::cauchy::bounds(
        phase, std::span(spans).first(count), component.harmonics, plan, component.bounds[0], m);
    // A found bound ends the solve even when it is not usable: ok is then false and the
    // composition is not tried.
    if (cauchy.found) {
        return {usable_bound(cauchy.bound), cauchy.bound};
    }

    // The majorant composition over the channels refined to the whole panel.
    if (!expansion.views) {
        return {};
    }
    // The refinement gets a local copy of the views record, as the expansion is const and keeps
    // its own.
    MixtureChannels views = *expansion.views;
    const std::optional<std::array<ChannelCoefficients, 4>> refined =
        mixture::refine_component_enclosure(views, expansion.interval, expansion.begin,
                                            expansion.end, expansion.half_width,
                                            vector_kernels(expansion));
    if (!refined) {
        return {};
    }
    const std::optional<FactorSeries> t =
        factor_series((*refined)[1], (*refined)[3], (*refined)[2], rows);
    if (!t) {
        return {};
    }
    const std::optional<ComposedSeries> p = series_product(*t);
    if (!p) {
        return {};
    }
    // The constant stays exactly zero, so the k-th power of this series starts at degree k.
    // Coefficients up to degree 24 of the composition therefore need only d_0 to d_24, and cutting
    // it at 25 terms loses nothing that is read below.
    ChannelCoefficients deviation{};
    for (std::size_t k = 1; k < channel_terms; ++k) {
        deviation[k] = magnitude_or_whole((*refined)[0][k]);
    }
    const ComposedSeries outer =
        taylor::compose_polynomial(point_coefficients(component), deviation);
    // Only the degree-24 coefficient of the product is formed: each |P_k| meets the composed
    // coefficient of degree 24 - k. Magnitudes are used so that no cancellation between terms can
    // make the bound too small.
    Enclosure q = zero;
    for (std::size_t k = 0; k <= remainder_degree; ++k) {
        q = add_exact_zero(
            q, mul_exact_zero(magnitude_or_whole((*p)[k]), outer[remainder_degree - k]));
    }
    Enclosure power = one;
    const Enclosure radius = point_or_whole(m);
    // Twenty-four multiplications give M^24, each rounded outward, so the upper bound taken below
    // covers the exact power.
    for (std::size_t k = 0; k < remainder_degree; ++k) {
        power = mul_exact_zero(power, radius);
    }
    const double z = mul_exact_zero(q, power).upper;
    return {usable_bound(z), z};
}

// Settles that the inputs belong together before any arithmetic, then returns the product from the
// expansion's own channels next to a z that may come from the refined ones. The result holds the
// addresses of the expansion and the component, which must outlive it.
TaylorRemainderOutcome taylor_remainder(const CompletionChannels& channels,
                                        const PanelExpansion& expansion,
                                        const AmplitudeComponent& component,
                                        std::span<const FactorRow> rows,
                                        dsp_core::PowerCache* whole_interval,
                                        dsp_core::PhasePlanCache& phase_plan) noexcept {
    if (!ComponentViews::matches(expansion, channels) || rows.size() > most_factor_rows ||
        channels.basis_cell != expansion.basis_cell) {
        return std::unexpected(TaylorRefusal::Precondition);
    }
    for (const FactorRow& row : rows) {
        if (!interval::has_finite_bounds(row.rate) || !interval::has_finite_bounds(row.value)) {
            return std::unexpected(TaylorRefusal::Numerical);
        }
    }
    const std::optional<FactorSeries> t =
        factor_series(expansion.channels[1], expansion.channels[3], expansion.channels[2], rows);
    if (!t) {
        return std::unexpected(TaylorRefusal::Numerical);
    }
    const std::optional<ComposedSeries> p = series_product(*t);
    if (!p) {
        return std::unexpected(TaylorRefusal::Numerical);
    }
    if (!std::all_of(component.bounds.begin(), component.bounds.end(), usable_bound)) {
        return std::unexpected(TaylorRefusal::Numerical);
    }
    // The Cauchy bound reads its phase from the plan while the product comes from the expansion. A
    // plan over other storage could bound a different phase, so the same data pointer and length
    // are required.
    const std::span<const Enclosure> view = phase_plan.phase();
    if (view.data() != expansion.channels[0].data() || view.size() != channel_terms) {
        return std::unexpected(TaylorRefusal::Precondition);
    }
    const Solve solved = solve(expansion, component, *t, rows, whole_interval, &phase_plan);
    if (!solved.ok) {
        return std::unexpected(TaylorRefusal::Numerical);
    }
    // The lane products are tested again, because a finite z times a lane integral can still
    // overflow.
    const LaneValues v = expansion.integrals.upper_products_exact_zero(solved.z);
    if (!std::all_of(v.begin(), v.end(), usable_bound)) {
        return std::unexpected(TaylorRefusal::Numerical);
    }
    return TaylorRemainder{&expansion, &component, *p, v, solved.z};
}

// Works from the phase powers shared by the components of a panel, so a cell needs only its own
// Taylor terms and scale. The lanes mean something only when ok is set; a refusal partway through
// may leave earlier lanes filled.
ComponentLanes bound_component(const PanelExpansion& expansion, const CellSeries& cell,
                               const PowerTable& powers,
                               dsp_core::PowerCache* whole_interval) noexcept {
    if (cell.expansion != &expansion || powers.expansion != &expansion || cell.cell == nullptr ||
        powers.basis == nullptr || powers.powers.size() < reader_powers) {
        return {};
    }
    const std::optional<dsp_core::cell_taylor::CellTaylor> c =
        dsp_core::cell_taylor::bounds(*cell.cell, cell.local.lower, cell.local.upper);
    if (!c) {
        return {};
    }
    LUTMORA_INVARIANT(cell.factors.count >= 1 && cell.factors.count <= most_factor_series,
                      "a cell's factor series holds one to three series");
    const dsp_core::RemainderBound remainder = dsp_core::cell_taylor::remainder_bound(
        *c, cell.series, std::span(cell.factors.series).first(cell.factors.count), whole_interval,
        expansion_radius(expansion));
    // From here on failures return out instead of an empty result, so the evaluation count reaches
    // the caller.
    ComponentLanes out;
    out.evaluations = remainder.evaluations;
    if (!remainder.found) {
        return out;
    }

    const bool vector = vector_kernels(expansion);
    TaylorSeries b{};
    Enclosure scale = one;
    const Enclosure n = interval::point(cell.local_scale);
    // The local series is N times the phase deviation, so its i-th power is N^i W_i. Putting N^i
    // on the coefficient avoids rebuilding the powers for each cell: with N = 4, the second-power
    // term is scaled by 16.
    for (std::size_t i = 0; i < reader_powers; ++i) {
        dsp_core::packed::accumulate_scaled(vector, powers.powers[i], b,
                                            mul_exact_zero((*c)[i], scale));
        scale = mul_exact_zero(scale, n);
    }
    if (!all_bounds_finite(b)) {
        return out;
    }
    const TaylorSeries f = taylor::convolve(vector, cell.product, b);
    const LaneEnclosures moments = taylor::project_onto_basis(vector, f, *powers.basis);
    const LaneValues e = expansion.integrals.upper_products_exact_zero(remainder.bound);
    for (std::size_t j = 0; j < lane_count; ++j) {
        if (!usable_bound(e[j])) {
            return out;
        }
        out.lanes.lanes[j] = interval::add(moments.lanes[j], {-e[j], e[j]});
    }
    out.ok = all_bounds_finite(out.lanes.lanes);
    return out;
}

} // namespace amplitude

namespace completion {

// The flag is raised only after the slot has been written, so a failed build leaves it false and
// the slot untouched.
std::expected<const SharedTaylorBasis*, PhaseMixtureFailure>
panel_basis(const PanelExpansion& expansion, SharedTaylorBasis& slot, bool& dedicated) noexcept {
    dedicated = false;
    const TaylorBasisParameters parameters{expansion.midpoint, expansion.half_width,
                                           expansion.begin_coordinate, expansion.end_coordinate};
    // Comparing bits keeps a begin of -0.0 out of the shared case, which == would let in.
    const bool whole_interval =
        std::bit_cast<std::uint64_t>(expansion.begin) == std::bit_cast<std::uint64_t>(0.0) &&
        expansion.end == 1.0;
    if (!whole_interval) {
        const SharedTaylorBasisOutcome built = taylor::build_shared_basis(parameters);
        if (!built) {
            return std::unexpected(built.error());
        }
        slot = *built;
        dedicated = true;
        return &slot;
    }
    LUTMORA_INVARIANT(expansion.basis_cell != nullptr,
                      "a whole dense interval's expansion carries the sample's shared basis cell");
    // Bound by reference on purpose: the returned pointer leads into the cell, and a local copy
    // would leave it dangling.
    const SharedTaylorBasisOutcome& shared = expansion.basis_cell->initialize(parameters);
    if (!shared) {
        return std::unexpected(shared.error());
    }
    return &*shared;
}

// Each power is the previous one times the deviation, cut to the kept degrees. An empty span is
// left alone.
void phase_powers(const PanelExpansion& expansion, std::span<TaylorSeries> powers) noexcept {
    if (powers.empty()) {
        return;
    }
    ChannelCoefficients deviation = expansion.channels[0];
    // Without its constant the deviation starts at degree 1, so W_k starts at degree k. W_24 and
    // beyond have nothing below degree 24, which is why 24 powers suffice for 24 kept terms.
    deviation[0] = zero;
    const bool vector = amplitude_detail::vector_kernels(expansion);
    powers[0] = TaylorSeries{};
    powers[0][0] = one;
    for (std::size_t k = 0; k + 1 < powers.size(); ++k) {
        powers[k + 1] = taylor::convolve(vector, powers[k], deviation);
    }
}

// The table refers to the caller's storage and expansion rather than copying them, so both must
// outlive it. The powers are filled in even when the basis then fails.
PowerTableOutcome prepare_powers(const PanelExpansion& expansion,
                                 CompletionPowerStorage& storage) noexcept {
    storage.dedicated = false;
    phase_powers(expansion, storage.powers);
    const auto basis = panel_basis(expansion, storage.basis, storage.dedicated);
    if (!basis) {
        return std::unexpected(basis.error());
    }
    return PowerTable{&expansion, storage.powers, *basis};
}

// Completes a remainder computed earlier: the kept terms are projected onto the lanes, then
// widened by the stored lane bounds.
std::optional<TaylorLaneMoments> taylor_moments(const CompletionChannels& channels,
                                                const TaylorRemainder& remainder,
                                                const AmplitudeComponent& component,
                                                const PowerTable& powers,
                                                const OuterBlock& outer) noexcept {
    if (remainder.expansion == nullptr) {
        return std::nullopt;
    }
    const PanelExpansion& expansion = *remainder.expansion;
    // The component is matched by address, so an equal copy of it is refused. The size test must
    // precede the accumulation, which reads all 24 powers.
    if (!ComponentViews::matches(expansion, channels) ||
        channels.basis_cell != expansion.basis_cell || remainder.component != &component ||
        powers.expansion != &expansion || !outer || powers.basis == nullptr ||
        powers.powers.size() < completion_powers || !all_bounds_finite(*outer)) {
        return std::nullopt;
    }
    const bool vector = amplitude_detail::vector_kernels(expansion);
    TaylorSeries j{};
    for (std::size_t k = 0; k < completion_powers; ++k) {
        dsp_core::packed::accumulate_scaled(vector, powers.powers[k], j, (*outer)[k]);
    }
    // The product has 25 coefficients, but the convolution keeps degrees 0 to 23; what is cut off
    // is covered by the lane bounds added below.
    const TaylorSeries f = taylor::convolve(vector, remainder.product, j);
    const LaneEnclosures moments = taylor::project_onto_basis(vector, f, *powers.basis);

    TaylorLaneMoments out;
    for (std::size_t l = 0; l < lane_count; ++l) {
        const double v = remainder.bounds[l];
        if (!usable_bound(v)) {
            return std::nullopt;
        }
        out.lanes.lanes[l] = interval::add(moments.lanes[l], {-v, v});
        const interval::MidpointRadius plain = interval::midpoint_radius(out.lanes.lanes[l]);
        out.midpoints[l] = plain.midpoint;
        out.radii[l] = plain.radius;
        // Adding zero moves the bounds only through the outward rounding of interval::add. Folding
        // this sum away would make the widened lanes equal to the plain ones.
        out.widened.lanes[l] = interval::add(out.lanes.lanes[l], {-0.0, 0.0});
        const interval::MidpointRadius wide = interval::midpoint_radius(out.widened.lanes[l]);
        out.widened_midpoints[l] = wide.midpoint;
        out.widened_radii[l] = wide.radius;
    }
    out.z = remainder.z;
    // Checked once after the loop, so a single nonfinite lane, midpoint or radius discards all
    // eight lanes.
    if (FiniteBounds::next(out.lanes.lanes, out.widened.lanes) != nullptr ||
        FiniteBounds::any_nonfinite(out.midpoints, out.radii, out.widened_midpoints,
                                    out.widened_radii)) {
        return std::nullopt;
    }
    return out;
}

} // namespace completion

} // namespace synth_core::phase_reconstruction
