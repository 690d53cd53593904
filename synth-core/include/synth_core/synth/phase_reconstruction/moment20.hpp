// The Moment20 source: a wavetable source that renders each output sample
// from the integrals of its moving wavetable over the sample's 32 dense
// intervals, filtered by the degree-7 B-spline moment prefilter and
// returned 32:1 through the decimator with its bound target, so that every
// sample comes with a proven enclosure.
//
// The step `MomentPrefilter::process` runs on copies of the state and
// returns them advanced; the owner stores them only when the whole sample
// succeeded, so a failed sample leaves the source as it was. Before the
// step the owner checks, in this order, the bank's lookup rate (32 × the
// source's rate) and the processor's arithmetic (moment_source_preflight).
// Nothing allocates per sample.
#pragma once

#include <synth_core/synth/phase_reconstruction/bound_target.hpp>
#include <synth_core/synth/phase_reconstruction/decimator.hpp>
#include <synth_core/synth/phase_reconstruction/mixture_types.hpp>
#include <synth_core/synth/phase_reconstruction/moment_geometry.hpp>
#include <synth_core/synth/phase_reconstruction/moment_source_error.hpp>
#include <synth_core/synth/phase_reconstruction/prefilter.hpp>
#include <synth_core/synth/phase_reconstruction/reconstructor.hpp>
#include <synth_core/synth/phase_reconstruction/tables.hpp>

#include <dsp_core/enclosure/enclosure.hpp>

#include <array>
#include <cstddef>
#include <expected>
#include <memory>
#include <span>

namespace synth_core::phase_reconstruction {

// The dense stream is delayed by this many dense intervals.
inline constexpr std::size_t dense_alignment_delay = 28;
// The dense factor of the lookup rate: a bank serves a source at 1/32 of it.
inline constexpr double lookup_rate_factor = 32.0;

// What the alignment holds back from one sample to the next.
struct DenseAlignmentHistory {
    std::array<dsp_core::Enclosure, dense_alignment_delay> enclosures{};
    std::array<double, dense_alignment_delay> values{};

    friend bool operator==(const DenseAlignmentHistory&, const DenseAlignmentHistory&) = default;
};

// The block handed to the return and the history after it.
struct AlignedBlock {
    DenseRow values{};
    std::array<dsp_core::Enclosure, dense_points> enclosures{};
    DenseAlignmentHistory history;
};

namespace dense_alignment {

// The history's 28 values followed by the first four of the sample, the
// same for the enclosures; the new history the sample's last 28.
[[nodiscard]] AlignedBlock
align(const DenseAlignmentHistory& history, std::span<const double, dense_points> values,
      std::span<const dsp_core::Enclosure, dense_points> enclosures) noexcept;

} // namespace dense_alignment

// LookupRateMismatch unless the bank's lookup rate equals 32 × the rate
// (the binary32 rate widened; a NaN mismatches), then UnsupportedArithmetic
// unless the processor's control word, exception flags aside, is exactly
// round-to-nearest with every exception masked and neither flush-to-zero
// nor denormals-are-zero (MXCSR & 0xFFC0 = 0x1F80).
[[nodiscard]] std::expected<void, MomentSourceError>
moment_source_preflight(const MomentMixtureGeometry& bank, float sample_rate) noexcept;

// The state of one Moment20 source.
class Moment20Source {
public:
    // The reconstruction state over the tables (its rate clamped as the
    // reconstructor clamps it), the shared prefilter kernel and bank (both
    // must be present: a program fault otherwise), the settings; every
    // history zeroed. Allocates: create before rendering.
    Moment20Source(PhaseTablesHandle tables, std::shared_ptr<const MomentPrefilterKernel> kernel,
                   std::shared_ptr<const MomentMixtureGeometry> bank, IntegrationSettings settings,
                   float sample_rate, double initial_phase);

    Moment20Source(Moment20Source&&) noexcept = default;
    Moment20Source& operator=(Moment20Source&&) noexcept = default;

    // The reconstruction state reset to `phase`, the prefilter, bound-target
    // and alignment histories zeroed.
    void reset(double phase) noexcept;

    [[nodiscard]] const PhaseReconstructor& reconstructor() const noexcept {
        return reconstructor_;
    }
    [[nodiscard]] const MomentPrefilterKernel& kernel() const noexcept { return *kernel_; }
    [[nodiscard]] const PrefilterPointHistory& prefilter_history() const noexcept {
        return prefilter_history_;
    }
    [[nodiscard]] const BoundTargetState& bound_target() const noexcept { return *bound_target_; }
    [[nodiscard]] const PrefilterBoundHistory& bound_history() const noexcept {
        return bound_history_;
    }
    [[nodiscard]] const DenseAlignmentHistory& alignment() const noexcept { return *alignment_; }
    [[nodiscard]] const MomentMixtureGeometry& bank() const noexcept { return *bank_; }
    [[nodiscard]] const IntegrationSettings& settings() const noexcept { return settings_; }
    [[nodiscard]] float sample_rate() const noexcept { return reconstructor_.sample_rate(); }

private:
    friend struct MomentPrefilter;

    PhaseReconstructor reconstructor_;
    std::shared_ptr<const MomentPrefilterKernel> kernel_;
    PrefilterPointHistory prefilter_history_;
    std::unique_ptr<BoundTargetState> bound_target_;
    PrefilterBoundHistory bound_history_;
    std::unique_ptr<DenseAlignmentHistory> alignment_;
    std::shared_ptr<const MomentMixtureGeometry> bank_;
    IntegrationSettings settings_;
};

// One output sample and the advanced copies of the source's state.
struct MomentStep {
    double sample = 0.0;
    dsp_core::Enclosure enclosure; // [min(x, lower), max(x, upper)]
    double radius = 0.0;
    PhaseMixtureWork work;

    PhaseAccumulator phase;
    PhaseHistory history{};
    bool primed = false;
    PrefilterPointHistory prefilter_history;
    PrefilterBoundHistory bound_history;
    DecimatorState decimator;
    BoundTargetState bound_target;
    DenseAlignmentHistory alignment;
};

struct MomentPrefilter {
    // The step on copies of `source`: the history advanced, the trajectory,
    // the integration, the point prefilter, the position check, the bound
    // prefilter, the alignment, the bounded return and the output checks;
    // the first failure as a MomentSourceError. Changes nothing.
    [[nodiscard]] static std::expected<MomentStep, MomentSourceError>
    process(const Moment20Source& source, const PhaseControl32& control,
            const MomentMixtureGeometry& bank) noexcept;

    // The step's copies stored in the source.
    static void store(Moment20Source& source, const MomentStep& step) noexcept;

    // The trajectory of the advanced history: point 9 at record 9's phase,
    // unwrapped down (minus record k's increment) and up (plus record
    // k - 1's), the flag set when every increment equals the current one.
    [[nodiscard]] static MixtureTrajectory trajectory(const PhaseHistory& history,
                                                      double increment) noexcept;

    // The radius of x within [lower, upper]: exactly 0 when both equal x,
    // else the largest magnitude of the outward [x - upper, x - lower].
    [[nodiscard]] static double radius(double x, double lower, double upper) noexcept;
};

// What one rendered sample reports.
struct MomentSample {
    double sample = 0.0;
    dsp_core::Enclosure enclosure;
    double radius = 0.0;
    PhaseMixtureWork work;
};

// The preflight, the step and, on success, the store: one rendered sample,
// or the first failure with the source unchanged.
[[nodiscard]] std::expected<MomentSample, MomentSourceError>
render_moment_sample(Moment20Source& source, const PhaseControl32& control) noexcept;

} // namespace synth_core::phase_reconstruction
