// The moment bank's services to the Moment20 integration.
#include <synth_core/synth/wavetable/reconstruction/mixture/carrier_geometry.hpp>

#include <synth_core/synth/wavetable/reconstruction/mixture/classify.hpp>
#include <synth_core/synth/wavetable/reconstruction/mixture/geometry.hpp>
#include <synth_core/synth/wavetable/reconstruction/mixture/reads.hpp>

#include <utility>

namespace synth_core::wavetable {

namespace {

namespace pr = phase_reconstruction;

// The classification of a stable sample: a point position and a point
// frequency, the frequency standing for its widened enclosure too.
MixtureClassification at_point(const BoundMixturePlan& plan, double position,
                               double frequency) noexcept {
    // Both frequency enclosures collapse to the point itself, so the containment tests in
    // components hold for any finite input.
    return WavetableClassify::components(plan, true, FrequencyMode::Point, {position, position},
                                         {frequency, frequency}, {frequency, frequency}, position,
                                         frequency);
}

MixtureClassification over_panel(const BoundMixturePlan& plan,
                                 const pr::PanelQuery& query) noexcept {
    // The two axes are chosen independently: a panel may hold its position constant while its
    // frequency varies. position_value is consulted only for a constant position, and
    // frequency_value only for a constant frequency; otherwise the enclosures decide.
    return WavetableClassify::components(
        plan, query.position_constant,
        query.frequency_constant ? FrequencyMode::Point : FrequencyMode::Interval, query.position,
        query.frequency, query.widened_frequency, query.position_value, query.frequency_value);
}

pr::PolynomialWeight weight_of(dsp_core::Enclosure slope, dsp_core::Enclosure intercept,
                               std::uint8_t selector) noexcept {
    return {slope, intercept, selector};
}

} // namespace

// Lists the template components that sound at one point, each with its frame weight and its level
// weight. A position between two frames and a frequency inside a level's band give four entries; a
// position exactly on a frame with a frequency below the band gives one.
std::optional<pr::StableClassification>
MomentBankGeometry::classify(double position, double frequency) const noexcept {
    const MixtureClassification c = at_point(*plan_, position, frequency);
    if (c.kind == MixtureKind::Unclassifiable) {
        return std::nullopt;
    }
    const WavetableTemplate& t = plan_->wavetable();
    pr::StableClassification out;
    for (const WeightedComponent& w : c.classified()) {
        const GeometryComponent& component = t.levels()[w.level].frames[w.frame].component;
        // The initialiser is positional and puts the frame before the level, the reverse of the
        // order in which components fills its own entries.
        out.entries[out.count++] = {
            w.frame,       w.level,           w.frame_slope,       w.frame_intercept,
            w.level_slope, w.level_intercept, component.harmonics, component.amplitude()};
    }
    return out;
}

std::optional<double> MomentBankGeometry::segment(double position, double frequency,
                                                  double phase_bound, double position_bound,
                                                  double frequency_bound) const noexcept {
    // With both axes at a point, segment adds neither its frame term nor its level term, so the
    // result rests on the base error and the phase term. The position and frequency spans must
    // still be finite and not negative, or there is no bound.
    return WavetableClassify::segment(*plan_, at_point(*plan_, position, frequency), phase_bound,
                                      position_bound, frequency_bound);
}

double MomentBankGeometry::geometry_bound() const noexcept {
    return plan_->wavetable().geometry_bound();
}

pr::CarrierOutcome MomentBankGeometry::affine_cells(double tolerance, bool vector,
                                                    const pr::CarrierRecord& record,
                                                    std::uint64_t first, std::uint64_t end,
                                                    double allowance,
                                                    pr::PhaseMixtureWork& work) const noexcept {
    const MixtureClassification c = at_point(*plan_, record.position, record.frequency);
    if (c.kind == MixtureKind::Unclassifiable) {
        return {pr::CarrierOutcome::NotApplicable{}};
    }
    const AffineCellsOutcome cells = MixtureGeometry::affine_cells(
        *plan_, tolerance, record, c.classified(), first, end, allowance, work, vector);
    // The outcome is nested: the outer layer carries an error, which is passed on unchanged, while
    // an empty inner value means that the method does not apply. The two must stay apart for the
    // caller.
    if (!cells) {
        return {cells.error()};
    }
    if (!cells->has_value()) {
        return {pr::CarrierOutcome::NotApplicable{}};
    }
    pr::PanelMoments out;
    // Cells keep their own index i in the output, so only the intervals in [first, end) are
    // written and the rest keep their initial values.
    for (std::uint64_t i = first; i < end; ++i) {
        const AffineCell& cell = (**cells).cells[i];
        out.intervals[i] = {cell.lanes, cell.midpoints, cell.radii, 1};
    }
    out.candidate_panels = work.candidate_panels;
    return {out};
}

// Puts the plan and the geometry that refers to it into one shared allocation, so neither can
// outlive the other.
std::shared_ptr<const MomentBankGeometry> MomentBankGeometry::share(BoundMixturePlan plan) {
    struct Owned {
        BoundMixturePlan plan;
        MomentBankGeometry geometry;
        // plan is declared before geometry and so is constructed first. The geometry must be bound
        // to the member and not to the parameter p, which is gone once the constructor returns.
        explicit Owned(BoundMixturePlan p) : plan(std::move(p)), geometry(plan) {}
    };
    auto owned = std::make_shared<const Owned>(std::move(plan));
    // The aliasing constructor points at the geometry but counts references on the whole Owned, so
    // the last pointer to the geometry also releases the plan.
    return {owned, &owned->geometry};
}

std::optional<pr::CellTable>
MomentBankGeometry::cell_table(std::uint64_t frame, std::uint64_t component) const noexcept {
    // The view takes the component before the frame, the opposite of this method's parameter
    // order.
    const std::optional<CellTableView> view = WavetableInspection::view(*plan_, component, frame);
    if (!view) {
        return std::nullopt;
    }
    return pr::CellTable{view->cells, view->count};
}

double MomentBankGeometry::cell_error() const noexcept {
    return plan_->wavetable().reader_polynomial_bound();
}

const pr::GeometryBounds& MomentBankGeometry::head() const noexcept {
    return plan_->head();
}

double MomentBankGeometry::lookup_rate() const noexcept {
    return plan_->lookup_rate();
}

// The interval counterpart of classify: for an axis that varies over the panel the weights are
// lines with a slope, not constants. It gives none when the panel crosses a frame or a band edge,
// where one line no longer describes the weight.
std::optional<pr::PanelClassification>
MomentBankGeometry::classify_panel(const pr::PanelQuery& query) const noexcept {
    const MixtureClassification c = over_panel(*plan_, query);
    if (c.kind == MixtureKind::Unclassifiable) {
        return std::nullopt;
    }
    const WavetableTemplate& t = plan_->wavetable();
    pr::PanelClassification out;
    for (const WeightedComponent& w : c.classified()) {
        const GeometryComponent& component = t.levels()[w.level].frames[w.frame].component;
        pr::PanelComponent& entry = out.components[out.count++];
        // The selector tells the weights apart: 0 marks the frame weight, a line in position, and
        // 1 the level weight, a line in the frequency's magnitude.
        entry.entry = {w.frame, w.level, weight_of(w.frame_slope, w.frame_intercept, 0),
                       weight_of(w.level_slope, w.level_intercept, 1)};
        // Only the address is stored, so the entry is usable no longer than the template that
        // holds the component.
        entry.bounds = &component.bounds;
        entry.harmonics = component.harmonic_count;
        entry.lane = component.taylor_lane();
    }
    return out;
}

std::optional<double> MomentBankGeometry::panel_segment(const pr::PanelQuery& query,
                                                        double phase_bound, double position_bound,
                                                        double frequency_bound) const noexcept {
    // Unlike in segment, an axis that is not constant over the panel can add its own term here, so
    // position_bound and frequency_bound can raise the result.
    return WavetableClassify::segment(*plan_, over_panel(*plan_, query), phase_bound,
                                      position_bound, frequency_bound);
}

std::optional<dsp_core::Enclosure>
MomentBankGeometry::hull(dsp_core::Enclosure phase, dsp_core::Enclosure position,
                         dsp_core::Enclosure frequency) const noexcept {
    return MixtureReads::enclosure(plan_->wavetable(), phase.lower, phase.upper, position,
                                   frequency, plan_->lookup_rate());
}

} // namespace synth_core::wavetable
