// What the Moment20 integration tests share: a hand-made moment geometry
// whose answers the test sets (its panels classify into given components or
// not at all, its hull is a given enclosure or none, the carrier's services
// decline), and trajectories of one output sample.
#pragma once

#include <synth_core/synth/phase_reconstruction/moment_geometry.hpp>

#include <dsp_core/enclosure/enclosure.hpp>

#include <array>
#include <cmath>
#include <cstddef>
#include <optional>

namespace moment_geometry_testing {

namespace pr = synth_core::phase_reconstruction;
using dsp_core::Enclosure;

class BoxGeometry final : public pr::MomentMixtureGeometry {
public:
    pr::GeometryBounds head_bounds{};
    double rate = 1536000.0;
    // Components of each classified panel (none: not classifiable).
    std::optional<pr::PanelClassification> classification;
    double segment_bound = 0.0;
    double g = 0.0;
    std::optional<Enclosure> hull_value;
    // Bounds for silent components, kept here so their addresses last.
    std::array<pr::GeometryBounds, pr::panel_components> silent{};

    // Panels classify into `count` silent components.
    void classify_silent(std::size_t count) {
        pr::PanelClassification c;
        for (std::size_t k = 0; k < count; ++k) {
            pr::PanelComponent& entry = c.components[c.count++];
            entry.entry = {0, k, {{0.0, 0.0}, {1.0, 1.0}, 0}, {{0.0, 0.0}, {1.0, 1.0}, 1}};
            entry.bounds = &silent[k];
            entry.lane.zero = true;
        }
        classification = c;
    }

    std::optional<pr::StableClassification> classify(double, double) const noexcept override {
        return std::nullopt;
    }
    std::optional<double> segment(double, double, double, double, double) const noexcept override {
        return std::nullopt;
    }
    double geometry_bound() const noexcept override { return g; }
    pr::CarrierOutcome affine_cells(double, bool, const pr::CarrierRecord&, std::uint64_t,
                                    std::uint64_t, double,
                                    pr::PhaseMixtureWork&) const noexcept override {
        return {pr::CarrierOutcome::NotApplicable{}};
    }
    std::optional<pr::CellTable> cell_table(std::uint64_t, std::uint64_t) const noexcept override {
        return std::nullopt;
    }
    double cell_error() const noexcept override { return 0.0; }
    const pr::GeometryBounds& head() const noexcept override { return head_bounds; }
    double lookup_rate() const noexcept override { return rate; }
    std::optional<pr::PanelClassification>
    classify_panel(const pr::PanelQuery&) const noexcept override {
        return classification;
    }
    std::optional<double> panel_segment(const pr::PanelQuery&, double, double,
                                        double) const noexcept override {
        return segment_bound;
    }
    std::optional<Enclosure> hull(Enclosure, Enclosure, Enclosure) const noexcept override {
        return hull_value;
    }
};

// Constant increment and controls: what the affine carrier settles.
inline pr::MixtureTrajectory steady(double phase9, double increment, double amplitude = 1.0,
                                    double frequency = 440.0) {
    pr::MixtureTrajectory t;
    t.constant_increment = true;
    t.increment = increment;
    for (std::size_t k = 0; k < 20; ++k) {
        t.points[k] = {phase9 + increment * (static_cast<double>(k) - 9.0), 0.0, amplitude, 0.0,
                       frequency};
    }
    return t;
}

// A vibrato: the frequency, and with it the increment, moves from point to
// point, so the sample takes the general path.
inline pr::MixtureTrajectory vibrato(double centre = 440.0, double depth = 20.0,
                                     double amplitude = 1.0) {
    pr::MixtureTrajectory t;
    t.constant_increment = false;
    double phase = 0.3;
    for (std::size_t k = 0; k < 20; ++k) {
        const double f = centre + depth * std::sin(0.05 * static_cast<double>(k));
        t.points[k] = {phase, 0.0, amplitude, 0.0, f};
        phase += f / 48000.0;
    }
    t.increment = t.points[19].frequency / 48000.0;
    // Re-centre on point 9 as the source does.
    const double p9 = t.points[9].phase;
    for (pr::TrajectoryPoint& p : t.points) {
        p.phase -= p9;
    }
    return t;
}

} // namespace moment_geometry_testing
