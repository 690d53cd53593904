// The moment bank's services to the affine carrier.
#include <synth_core/synth/wavetable/reconstruction/mixture/carrier_geometry.hpp>

#include <synth_core/synth/wavetable/reconstruction/mixture/classify.hpp>
#include <synth_core/synth/wavetable/reconstruction/mixture/geometry.hpp>

namespace synth_core::wavetable {

namespace {

namespace pr = phase_reconstruction;

// The classification of a stable sample: a point position and a point
// frequency, the frequency standing for its widened enclosure too.
MixtureClassification at_point(const BoundMixturePlan& plan, double position,
                               double frequency) noexcept {
    return WavetableClassify::components(plan, true, FrequencyMode::Point, {position, position},
                                         {frequency, frequency}, {frequency, frequency}, position,
                                         frequency);
}

} // namespace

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
        out.entries[out.count++] = {
            w.frame,       w.level,           w.frame_slope,       w.frame_intercept,
            w.level_slope, w.level_intercept, component.harmonics, component.amplitude()};
    }
    return out;
}

std::optional<double> MomentBankGeometry::segment(double position, double frequency,
                                                  double phase_bound, double position_bound,
                                                  double frequency_bound) const noexcept {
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
    if (!cells) {
        return {cells.error()};
    }
    if (!cells->has_value()) {
        return {pr::CarrierOutcome::NotApplicable{}};
    }
    pr::PanelMoments out;
    for (std::uint64_t i = first; i < end; ++i) {
        const AffineCell& cell = (**cells).cells[i];
        out.intervals[i] = {cell.lanes, cell.midpoints, cell.radii, 1};
    }
    out.candidate_panels = work.candidate_panels;
    return {out};
}

} // namespace synth_core::wavetable
