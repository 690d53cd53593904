// The affine cells of a stable sample: the affine reader over each dense
// interval, widened by what the reader cannot see.
//
// Over dense interval j the true phase lies within V of the representative
// phase f + w τ that the reader integrates, so each value of a component is
// within R (its cell table against its series) plus E1 V (the phase slope
// times the phase radius) of what the reader integrates, and each lane, an
// integral against a Bernstein polynomial of integral 1/8, within 1/8 of
// that, times |A|, plus the base radius a0 the caller brings.
#include <synth_core/synth/wavetable/reconstruction/mixture/classify.hpp>

#include "synth/phase_reconstruction/work_growth.hpp"
#include <synth_core/synth/wavetable/reconstruction/mixture/geometry.hpp>
#include <synth_core/synth/wavetable/reconstruction/mixture/plan.hpp>

#include <base_core/invariant.hpp>
#include <dsp_core/enclosure/interval.hpp>

#include <cmath>
#include <limits>

namespace synth_core::wavetable {

namespace {

using phase_reconstruction::work::grow;

namespace interval = dsp_core::interval;
namespace pr = phase_reconstruction;
using dsp_core::Enclosure;
using pr::PhaseMixtureFailure;
using pr::PhaseMixtureIntegrationError;

// A cap on the cells crossed, summed over all requested intervals and all components of nonzero
// weight; a total equal to the cap still passes.
constexpr std::uint64_t most_covered_cells = 16384;

} // namespace

// Widens the lanes by h on both sides and derives radii and midpoints from the widened lanes, so h
// counts against the tolerance. An empty result declines the cell and is not a failure.
std::optional<AffineCell> AffineCell::from_lanes(const pr::LaneEnclosures& lanes, double h,
                                                 double tolerance) noexcept {
    // A negative h would turn {-h, h} inside out, and a NaN or infinite one would make the lanes
    // useless as bounds.
    if (!std::isfinite(h) || h < 0.0) {
        return std::nullopt;
    }
    AffineCell cell;
    cell.lanes = lanes.offset({-h, h});
    for (const Enclosure& lane : cell.lanes.lanes) {
        if (!interval::has_finite_bounds(lane)) {
            return std::nullopt;
        }
    }
    cell.radii = cell.lanes.radii();
    for (double r : cell.radii) {
        // Written as a negated comparison so that a NaN radius is refused too.
        if (!(std::abs(r) <= tolerance)) {
            return std::nullopt;
        }
    }
    // Finite ends do not by themselves guarantee that a computed midpoint is finite, so the
    // midpoints are tested separately.
    const std::optional<pr::LaneValues> midpoints =
        pr::LaneEnclosures::finite_or_none(cell.lanes.midpoints());
    if (!midpoints) {
        return std::nullopt;
    }
    cell.midpoints = *midpoints;
    return cell;
}

// All or nothing over [first, end): one interval that cannot be bounded returns nullopt for the
// whole range, while an exhausted budget or a reader failure returns an error. The first pass
// settles phases, radii and the cell count for every interval, so those refusals come before any
// moments are read. Counters raised along the way stay raised when the range is declined.
AffineCellsOutcome MixtureGeometry::affine_cells(const BoundMixturePlan& plan, double tolerance,
                                                 const CarrierRecord& trajectory,
                                                 std::span<const WeightedComponent> components,
                                                 std::uint64_t first, std::uint64_t end,
                                                 double base_radius, pr::PhaseMixtureWork& work,
                                                 bool vector) noexcept {
    const auto exhausted = [&](std::uint64_t interval_index) {
        return std::unexpected(PhaseMixtureIntegrationError{PhaseMixtureFailure::WorkBudgetExceeded,
                                                            interval_index, 0.0, 1.0, work});
    };
    // Counted before the range is examined, so declined attempts are included.
    if (!grow(work.reader_affine_attempts, 1)) {
        return exhausted(first);
    }
    LUTMORA_INVARIANT(components.size() <= pr::reader_components,
                      "an affine read has at most four components");
    // Keeps j inside the fixed arrays below and end - first from wrapping. An empty range, first
    // == end, is allowed and runs neither interval loop.
    if (first > end || end > pr::dense_points) {
        return std::nullopt;
    }
    const WavetableTemplate& t = plan.wavetable();
    const Enclosure amplitude = interval::point(trajectory.amplitude);
    std::array<std::optional<pr::AffineReaderComponent>, pr::reader_components> readers{};
    bool any_weight = false;
    for (std::size_t c = 0; c < components.size(); ++c) {
        const WeightedComponent& component = components[c];
        const std::optional<CellTableView> cells =
            WavetableInspection::view(plan, component.level, component.frame);
        // The weight is amplitude times both intercepts. A zero amplitude or intercept makes it
        // exactly zero, which lets the cell count skip the component.
        const Enclosure weight =
            interval::mul_exact_zero(interval::mul_exact_zero(amplitude, component.frame_intercept),
                                     component.level_intercept);
        if (!cells || !interval::has_finite_bounds(weight)) {
            return std::nullopt;
        }
        const LevelFrame& frame = t.levels()[component.level].frames[component.frame];
        // The reader borrows the cells, tree and weighted data of the template's table, so it is
        // usable only while the plan keeps that template alive.
        readers[c] = pr::AffineReaderComponent{cells->cells, &frame.table->tree,
                                               &frame.table->weighted, weight};
        // Remembered for the second pass, where it decides whether a plain read is worth trying.
        any_weight = any_weight || !interval::is_exact_zero(weight);
    }

    // The phase and radius of every interval, and the cells they cross.
    const Enclosure start{trajectory.start_lower, trajectory.start_upper};
    const double magnitude = std::abs(trajectory.amplitude);
    std::array<pr::DenseInterval, pr::dense_points> phases{};
    std::array<double, pr::dense_points> radius{};
    std::uint64_t covered = 0;
    for (std::uint64_t j = first; j < end; ++j) {
        const std::optional<pr::DenseInterval> dense =
            pr::DensePhase::interval(start, trajectory.increment, static_cast<std::uint32_t>(j));
        if (!dense) {
            return std::nullopt;
        }
        // The bound a0 + |A| (R + E1 V), with reader_bound() as R, phase_slope_bound() as E1 and
        // dense->radius as V. Interval arithmetic rounds outward, so the upper end covers the
        // rounding of the sum itself.
        const Enclosure deviation = interval::add_exact_zero(
            interval::point(base_radius),
            interval::mul_exact_zero(
                interval::point(magnitude),
                interval::add_exact_zero(
                    interval::point(t.reader_bound()),
                    interval::mul_exact_zero(interval::point(t.phase_slope_bound()),
                                             interval::point(dense->radius)))));
        double r = 0.0;
        if (!interval::is_exact_zero(deviation)) {
            // Dividing by 8 is exact except near the bottom of the double range. Multiplying back
            // exposes a lost bit, and the step up keeps r an upper bound: 2^-1074 / 8 rounds to 0,
            // which would otherwise claim no deviation at all.
            r = deviation.upper * 0.125;
            if (r * 8.0 != deviation.upper) {
                r = interval::next_up(r);
            }
        }
        // The widened lanes can be no narrower than r, so a larger r than the tolerance could only
        // fail later in from_lanes; declining here spares the moment reads. The negated tests
        // catch NaN.
        if (!std::isfinite(r) || !(r >= 0.0) || !(r <= tolerance)) {
            return std::nullopt;
        }
        // Slots beyond the given components are empty, and a component of exactly zero weight adds
        // no cells to the count.
        for (const std::optional<pr::AffineReaderComponent>& reader : readers) {
            if (!reader || interval::is_exact_zero(reader->weight)) {
                continue;
            }
            const std::optional<pr::CellWalk> walk =
                pr::TableWalk::cells(dense->phase, dense->increment, reader->cells.size());
            if (!walk) {
                return std::nullopt;
            }
            // The total runs on across intervals and components, so many short walks are limited
            // just as one long walk is.
            covered += walk->count;
            if (covered > most_covered_cells) {
                return std::nullopt;
            }
        }
        // Kept for the second pass, which reads phases and radii back by the same index j.
        phases[j] = *dense;
        radius[j] = r;
    }

    // Cells are stored at the absolute interval index j, not at j - first; only those in [first,
    // end) are filled in here.
    AffineCells out;
    out.first = first;
    out.end = end;
    pr::GaussRowsCell rows;
    for (std::uint64_t j = first; j < end; ++j) {
        // A snapshot that later tells whether the accelerated read processed any moment blocks
        // before it gave up or came out too wide.
        const std::uint32_t blocks_before = work.reader_moment_blocks;
        // The last argument selects the accelerated reading; the retry below passes false with the
        // same phase, increment and rows. A failure ends the call, whereas a missing or too wide
        // result only leads on to the retry.
        const pr::ReaderOutcome accelerated = pr::affine_reader::read_moments(
            rows, readers, phases[j].phase, phases[j].increment, j, vector, work, true);
        if (const PhaseMixtureIntegrationError* failure = accelerated.failed()) {
            return std::unexpected(*failure);
        }
        if (const pr::LaneEnclosures* lanes = accelerated.ready()) {
            if (std::optional<AffineCell> cell =
                    AffineCell::from_lanes(*lanes, radius[j], tolerance)) {
                out.cells[j] = *cell;
                continue;
            }
        }
        // A moved block counter means moment work was spent in vain, which is recorded as a
        // fallback. An unmoved counter records nothing, and when every weight is exactly zero the
        // range is declined without a plain read.
        if (work.reader_moment_blocks != blocks_before) {
            if (!grow(work.reader_moment_fallbacks, 1)) {
                return exhausted(j);
            }
        } else if (!any_weight) {
            return std::nullopt;
        }
        const pr::ReaderOutcome plain = pr::affine_reader::read_moments(
            rows, readers, phases[j].phase, phases[j].increment, j, vector, work, false);
        if (const PhaseMixtureIntegrationError* failure = plain.failed()) {
            return std::unexpected(*failure);
        }
        const pr::LaneEnclosures* lanes = plain.ready();
        if (lanes == nullptr) {
            return std::nullopt;
        }
        // The plain lanes face the same radius and tolerance as the accelerated ones. There is no
        // further method to try, so a miss here discards the cells already gathered.
        std::optional<AffineCell> cell = AffineCell::from_lanes(*lanes, radius[j], tolerance);
        if (!cell) {
            return std::nullopt;
        }
        out.cells[j] = *cell;
    }
    // Admissions are counted only once the whole range has passed, so a declined range adds none:
    // first = 3 and end = 7 add 4 to both counters.
    const std::uint64_t admitted = end - first;
    if (!grow(work.affine_admitted_intervals, admitted) ||
        !grow(work.reader_affine_admitted_intervals, admitted)) {
        return exhausted(first);
    }
    return out;
}

} // namespace synth_core::wavetable
