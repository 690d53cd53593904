// The moment bank as the affine carrier of a stable sample sees it: the
// classification at a point position and frequency, its segment bound, the
// geometry bound g and the affine cells of the bank as the geometry's own
// affine reader (the tolerance τ, the carrier's allowance as base radius a0;
// cells are admitted with a panel count of 1, none declines, an error
// fails). Holds a reference to the plan, which outlives it.
#pragma once

#include <synth_core/synth/phase_reconstruction/affine_carrier.hpp>
#include <synth_core/synth/wavetable/reconstruction/mixture/plan.hpp>

namespace synth_core::wavetable {

class MomentBankGeometry final : public phase_reconstruction::StableMixtureGeometry {
public:
    explicit MomentBankGeometry(const BoundMixturePlan& plan) noexcept : plan_(&plan) {}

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

private:
    const BoundMixturePlan* plan_;
};

} // namespace synth_core::wavetable
