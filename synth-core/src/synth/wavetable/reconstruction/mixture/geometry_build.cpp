// The Bernstein coefficients of a cell's weighted mixture by a 16-node
// quadrature, widened by the caller's error factors times the cell bound X.
#include <synth_core/synth/wavetable/reconstruction/mixture/classify.hpp>

#include "synth/phase_reconstruction/enclosure_constants.hpp"
#include <synth_core/synth/wavetable/reconstruction/mixture/geometry.hpp>
#include <synth_core/synth/wavetable/reconstruction/mixture/plan.hpp>

#include "synth/phase_reconstruction/enclosure_magnitude.hpp"
#include "synth/phase_reconstruction/integration/controls/validated_controls.hpp"
#include "synth/phase_reconstruction/integration/mixture/components.hpp"

#include <synth_core/synth/phase_reconstruction/periodic_cells.hpp>

#include <base_core/invariant.hpp>
#include <dsp_core/enclosure/interval.hpp>
#include <dsp_core/gauss16/bernstein7.hpp>
#include <dsp_core/gauss16/rule.hpp>

#include <cmath>
#include <limits>

namespace synth_core::wavetable {

namespace {

namespace interval = dsp_core::interval;
namespace pr = phase_reconstruction;
using dsp_core::Enclosure;
using pr::PhaseMixtureFailure;

using phase_reconstruction::enclosure_constants::zero;
// The ceiling is tested before each increment in build, so a full counter reports an exhausted
// budget instead of wrapping to zero.
constexpr std::uint32_t geometry_counter_max = std::numeric_limits<std::uint32_t>::max();

// Accepts finite values from zero up; NaN and infinity fail the first test.
bool geometry_bound_ok(double x) noexcept {
    return std::isfinite(x) && x >= 0.0;
}

GeometryResult geometry_declined() noexcept {
    return {};
}

GeometryResult geometry_failed(PhaseMixtureFailure failure) noexcept {
    return {GeometryStatus::Failure, {}, failure};
}

} // namespace

// Returns an upper bound on the sum of the component weights, after checking that the components
// belong together. An empty list is valid with sum 0, whatever the source. Otherwise the k-th
// component must carry this source and a nonzero id equal to the k-th expected id, so order
// matters.
WeightSum MixtureGeometry::weight_sum(const GeometrySource* source,
                                      std::span<const GeometryCellComponent> components,
                                      std::span<const std::uint32_t> expected_ids) noexcept {
    if (components.empty()) {
        return {true, 0.0};
    }
    if (components.size() > pr::reader_components || source == nullptr) {
        return {};
    }
    Enclosure sum = zero;
    for (std::size_t k = 0; k < components.size(); ++k) {
        const GeometryCellComponent& c = components[k];
        if (c.source != source || c.id == 0 || k >= expected_ids.size() ||
            c.id != expected_ids[k] || !geometry_bound_ok(c.weight)) {
            return {};
        }
        // Each addition encloses the true sum, so the upper end returned below is never less than
        // the real total: weights 0.25 and 0.5 give at least 0.75.
        sum = interval::add_exact_zero(sum, interval::point(c.weight));
    }
    if (!interval::has_finite_bounds(sum) || !(sum.upper >= 0.0)) {
        return {};
    }
    return {true, sum.upper};
}

// Encloses offset + slope * channel, where channel 0 selects first and any other value selects
// second; build passes the frequency and the position in that order. With slope 2, offset -0.5 and
// a channel of [0.2, 0.6], the value is about [-0.1, 0.7], which the clamp cuts to [0, 0.7].
std::optional<Enclosure> MixtureGeometry::affine_weight(const AffineWeightRecord& record,
                                                        Enclosure first,
                                                        Enclosure second) noexcept {
    if (!interval::has_finite_bounds(record.slope) || !interval::has_finite_bounds(record.offset)) {
        return std::nullopt;
    }
    const Enclosure channel = record.channel == 0 ? first : second;
    const Enclosure w =
        interval::add_exact_zero(record.offset, interval::mul_exact_zero(channel, record.slope));
    // Finite slope and offset do not settle this: the channel may be unbounded or the product may
    // overflow.
    if (!interval::has_finite_bounds(w)) {
        return std::nullopt;
    }
    return interval::clamp(w, 0.0, 1.0);
}

// Sums weight times amplitude times mixture times basis over the quadrature nodes, one total per
// lane, then widens each lane by its error factor times X. A spent budget or counter is a failure;
// an enclosure that cannot be formed, or ends up too wide, is only declined. Work counted before
// either exit remains counted.
GeometryResult MixtureGeometry::build(const GeometrySource& source, std::uint64_t index,
                                      double cell_begin, double cell_end,
                                      std::span<const GeometryCellComponent> components,
                                      const std::array<Enclosure, pr::lane_count>& error_factors,
                                      double weight_sum, double magnitude, Enclosure rate,
                                      const pr::LaneValues& tolerances,
                                      const pr::PhaseMixtureWork& base,
                                      GeometryWork& work) noexcept {
    // Attempts are counted before the inputs are looked at, so declined calls are included.
    if (work.attempts == geometry_counter_max) {
        return geometry_failed(PhaseMixtureFailure::WorkBudgetExceeded);
    }
    ++work.attempts;
    LUTMORA_INVARIANT(components.size() <= pr::reader_components,
                      "a cell's geometry has at most four components");
    const double s = source.source_bound;
    // These tests must precede the code below, which dereferences the plan, the channels and the
    // reader without asking again.
    if (components.empty() || !std::isfinite(rate.lower) || !std::isfinite(rate.upper) ||
        !geometry_bound_ok(weight_sum) || !geometry_bound_ok(magnitude) || !geometry_bound_ok(s) ||
        source.plan == nullptr || source.channels == nullptr || work.reader == nullptr) {
        return geometry_declined();
    }

    // X = c + |[d, e]| S + 2b: how far the mixture's lanes may move.
    const Enclosure x = interval::add_exact_zero(
        interval::add_exact_zero(
            interval::point(magnitude),
            interval::mul_exact_zero(pr::magnitude_enclosure(rate), interval::point(s))),
        interval::mul_exact_zero({2.0, 2.0}, interval::point(weight_sum)));
    if (!interval::has_finite_bounds(x) || !(x.upper >= 0.0)) {
        return geometry_declined();
    }

    // The tables are looked up once, ahead of the node loop, so a missing one declines the cell
    // before any quadrature step is charged.
    std::array<std::span<const dsp_core::FrameCell>, pr::reader_components> tables{};
    for (std::size_t k = 0; k < components.size(); ++k) {
        const std::optional<CellTableView> view =
            WavetableInspection::view(*source.plan, components[k].level, components[k].frame);
        if (!view) {
            return geometry_declined();
        }
        tables[k] = view->cells;
    }

    pr::ReaderWork& reader = *work.reader;
    // Work already spent before this call, widened to 64 bits so that adding the two counters
    // cannot wrap.
    const std::uint64_t base_work =
        std::uint64_t{base.component_attempts} + std::uint64_t{base.reader_hull_calls};
    pr::LaneEnclosures acc;
    // A node's position is an interval rather than a single number, so the channels and the basis
    // are enclosed over all of it and the rounding of the position is covered.
    for (unsigned node = 0; node < dsp_core::gauss16::rule_points; ++node) {
        const std::optional<dsp_core::gauss16::NodeWeight> at =
            dsp_core::gauss16::node_enclosure(node, cell_begin, cell_end);
        if (!at) {
            return geometry_declined();
        }
        // Tested anew at each node, since both reader counters can grow during the loop. Reaching
        // the limit is enough to stop: with 90 spent before, 5 steps, 5 evaluations and a limit of
        // 100, the next node is not begun.
        if (base_work + reader.quadrature_steps + reader.cell_evaluations >=
            source.evaluation_limit) {
            return geometry_failed(PhaseMixtureFailure::ComponentBudgetExceeded);
        }
        if (reader.quadrature_steps == geometry_counter_max) {
            return geometry_failed(PhaseMixtureFailure::WorkBudgetExceeded);
        }
        ++reader.quadrature_steps;
        const std::optional<std::array<Enclosure, 4>> channels = pr::mixture::component_enclosure(
            *source.channels, index, at->node.lower, at->node.upper, cell_end - cell_begin);
        if (!channels) {
            return geometry_declined();
        }
        const std::optional<dsp_core::bernstein7::Basis> basis =
            dsp_core::bernstein7::basis_enclosure(at->node.lower, at->node.upper);
        if (!basis) {
            return geometry_declined();
        }
        const Enclosure phase = (*channels)[pr::total_phase_channel];
        const Enclosure amplitude = (*channels)[pr::amplitude_channel];
        const Enclosure frequency = (*channels)[pr::frequency_channel];
        const Enclosure position = (*channels)[pr::position_channel];
        // The mixture at this node: each component's table value times its two affine weights.
        // Frequency and position come from this node's channels, so the weights are enclosed
        // afresh every time.
        Enclosure sum = zero;
        for (std::size_t k = 0; k < components.size(); ++k) {
            // The result has two layers: an error in the outer one is passed on as a failure,
            // while an empty optional inside it declines the cell.
            const std::expected<std::optional<Enclosure>, PhaseMixtureFailure> value =
                pr::reader::periodic_cells_enclosure(tables[k], base, reader,
                                                     source.evaluation_limit, phase);
            if (!value) {
                return geometry_failed(value.error());
            }
            if (!value->has_value()) {
                return geometry_declined();
            }
            const std::optional<Enclosure> w1 =
                affine_weight(components[k].first, frequency, position);
            const std::optional<Enclosure> w2 =
                affine_weight(components[k].second, frequency, position);
            if (!w1 || !w2) {
                return geometry_declined();
            }
            sum = interval::add_exact_zero(
                sum, interval::mul_exact_zero(interval::mul_exact_zero(**value, *w1), *w2));
        }
        if (!interval::has_finite_bounds(sum)) {
            return geometry_declined();
        }
        // The quadrature weight, amplitude and mixture are common to all lanes, so they are
        // multiplied once and only the basis value differs below.
        const Enclosure term =
            interval::mul_exact_zero(at->weight, interval::mul_exact_zero(amplitude, sum));
        for (std::size_t j = 0; j < pr::lane_count; ++j) {
            acc.lanes[j] =
                interval::add_exact_zero(acc.lanes[j], interval::mul_exact_zero(term, (*basis)[j]));
        }
    }

    for (std::size_t j = 0; j < pr::lane_count; ++j) {
        // Only the upper end is used, giving a symmetric widening that covers the error in either
        // direction. With magnitude 1, a rate of size 2, source_bound 0.5 and weight_sum 0.5, X is
        // 1 + 1 + 1 = 3, and a factor of 0.001 widens the lane by about 0.003 each way.
        const double u = interval::mul_exact_zero(error_factors[j], x).upper;
        // A negative u would reverse the ends of {-u, u}, and a NaN or infinite one would bound
        // nothing.
        if (!geometry_bound_ok(u)) {
            return geometry_declined();
        }
        acc.lanes[j] = interval::add_exact_zero(acc.lanes[j], {-u, u});
    }
    // Tested after the widening, so the tolerances are held against the quadrature enclosure and
    // the error term together.
    if (!acc.within_tolerances(tolerances)) {
        return geometry_declined();
    }
    if (work.successes == geometry_counter_max) {
        return geometry_failed(PhaseMixtureFailure::WorkBudgetExceeded);
    }
    ++work.successes;
    // With status Success the failure slot is only filler and reports nothing; the status has to
    // be read first.
    return {GeometryStatus::Success, acc, PhaseMixtureFailure::WorkBudgetExceeded};
}

} // namespace synth_core::wavetable
