// The moment bank as the Moment20 integration sees it. For the affine
// carrier of a stable sample: the classification at a point position and
// frequency, its segment bound, the geometry bound g and the affine cells of
// the bank as the geometry's own affine reader (the tolerance τ, the
// carrier's allowance as base radius a0; cells are admitted with a panel
// count of 1, none declines, an error fails). For the reader polynomials:
// the cell tables (WavetableInspection::view) and l, the template's
// reader_polynomial_bound(). For the panels of the general path: the head,
// the lookup rate, the classification over a panel and its segment bound,
// and the hull read (MixtureReads::enclosure). Holds a reference to the
// plan, which outlives it.
#pragma once

#include <synth_core/synth/phase_reconstruction/moment_geometry.hpp>
#include <synth_core/synth/wavetable/reconstruction/mixture/plan.hpp>

#include <memory>

namespace synth_core::wavetable {

class MomentBankGeometry final : public phase_reconstruction::MomentMixtureGeometry {
public:
    explicit MomentBankGeometry(const BoundMixturePlan& plan) noexcept : plan_(&plan) {}

    // A shared geometry that owns its plan, as a Moment20 source holds its
    // bank. Allocates: build before rendering.
    [[nodiscard]] static std::shared_ptr<const MomentBankGeometry> share(BoundMixturePlan plan);

    [[nodiscard]] std::optional<phase_reconstruction::StableClassification>
    classify(double position, double frequency) const noexcept override;
    [[nodiscard]] std::optional<double> segment(double position, double frequency,
                                                double phase_bound, double position_bound,
                                                double frequency_bound) const noexcept override;
    [[nodiscard]] double geometry_bound() const noexcept override;
    [[nodiscard]] phase_reconstruction::CarrierOutcome
    affine_cells(double tolerance, bool vector, const phase_reconstruction::CarrierRecord& record,
                 std::uint64_t first, std::uint64_t end, double allowance,
                 phase_reconstruction::PhaseMixtureWork& work) const noexcept override;

    [[nodiscard]] std::optional<phase_reconstruction::CellTable>
    cell_table(std::uint64_t frame, std::uint64_t component) const noexcept override;
    [[nodiscard]] double cell_error() const noexcept override;

    [[nodiscard]] const phase_reconstruction::GeometryBounds& head() const noexcept override;
    [[nodiscard]] double lookup_rate() const noexcept override;
    [[nodiscard]] std::optional<phase_reconstruction::PanelClassification>
    classify_panel(const phase_reconstruction::PanelQuery& query) const noexcept override;
    [[nodiscard]] std::optional<double>
    panel_segment(const phase_reconstruction::PanelQuery& query, double phase_bound,
                  double position_bound, double frequency_bound) const noexcept override;
    [[nodiscard]] std::optional<dsp_core::Enclosure>
    hull(dsp_core::Enclosure phase, dsp_core::Enclosure position,
         dsp_core::Enclosure frequency) const noexcept override;

    [[nodiscard]] const BoundMixturePlan& plan() const noexcept { return *plan_; }

private:
    const BoundMixturePlan* plan_;
};

} // namespace synth_core::wavetable
