/*
 * Renders one output sample together with an enclosure and a radius around it. A preflight checks
 * the lookup rate and the arithmetic mode; then one step runs from the control through history,
 * trajectory, panel moments, the point and bound prefilters and alignment to the decimator. The
 * step reads the source and collects the new state in a MomentStep, which is stored back only once
 * everything has succeeded. Points and bounds travel side by side and must stay matched sample for
 * sample.
 */
#include <synth_core/synth/phase_reconstruction/moment20.hpp>

#include "synth/phase_reconstruction/integration/mixture/integrator.hpp"

#include <base_core/invariant.hpp>
#include <dsp_core/enclosure/interval.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace synth_core::phase_reconstruction {

namespace {
namespace moment20_detail {

namespace interval = dsp_core::interval;
using dsp_core::Enclosure;

// The control word with the exception flags masked off, and the one value
// every bound of the path assumes.
constexpr unsigned control_mask = 0xFFC0u;
constexpr unsigned default_control = 0x1F80u;

bool supported_control_word() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    // The low six bits are sticky exception flags that ordinary arithmetic sets, so they must not
    // count: 0x1FA0, with the inexact flag raised, still passes. The default word means rounding
    // to nearest without flushing subnormals, which stepping one value outward relies on.
    return (_mm_getcsr() & control_mask) == default_control;
#else
    return true;
#endif
}

// Carries the work counters along, so a failed step still reports what it spent.
MomentSourceError bounds_error(ReturnStage stage, const PhaseMixtureWork& work) noexcept {
    return {MomentSourceError::Bounds{std::move(stage), work}};
}

} // namespace moment20_detail
} // namespace

using namespace moment20_detail;

namespace dense_alignment {

// Delays a block by dense_alignment_delay points: the output starts with the kept tail of the
// previous block, and the end of this block becomes the new tail. With 32 points and a delay of 3,
// say, new points 0 to 28 would follow three old ones and 29 to 31 would be kept. The passed
// history is left alone; the new one is returned in the block.
AlignedBlock align(const DenseAlignmentHistory& history,
                   std::span<const double, dense_points> values,
                   std::span<const Enclosure, dense_points> enclosures) noexcept {
    AlignedBlock out;
    // Unsigned, so the delay must not exceed dense_points or this would wrap round to a huge
    // count.
    constexpr std::size_t fresh = dense_points - dense_alignment_delay;
    for (std::size_t n = 0; n < dense_alignment_delay; ++n) {
        out.values[n] = history.values[n];
        out.enclosures[n] = history.enclosures[n];
    }
    for (std::size_t n = 0; n < fresh; ++n) {
        out.values[dense_alignment_delay + n] = values[n];
        out.enclosures[dense_alignment_delay + n] = enclosures[n];
    }
    for (std::size_t n = 0; n < dense_alignment_delay; ++n) {
        out.history.values[n] = values[fresh + n];
        out.history.enclosures[n] = enclosures[fresh + n];
    }
    return out;
}

} // namespace dense_alignment

std::expected<void, MomentSourceError> moment_source_preflight(const MomentMixtureGeometry& bank,
                                                               float sample_rate) noexcept {
    const double expected = static_cast<double>(sample_rate) * lookup_rate_factor;
    const double actual = bank.lookup_rate();
    // The rates must be equal to the last bit, with no tolerance, and the negated form makes a NaN
    // rate fail too. The float rate is widened before multiplying, so the bank's rate has to be
    // formed the same way.
    if (!(expected == actual)) {
        return std::unexpected(
            MomentSourceError{MomentSourceError::LookupRateMismatch{expected, actual}});
    }
    if (!supported_control_word()) {
        return std::unexpected(MomentSourceError{MomentSourceError::UnsupportedArithmetic{}});
    }
    return {};
}

Moment20Source::Moment20Source(PhaseTablesHandle tables,
                               std::shared_ptr<const MomentPrefilterKernel> kernel,
                               std::shared_ptr<const MomentMixtureGeometry> bank,
                               IntegrationSettings settings, float sample_rate,
                               double initial_phase)
    : reconstructor_(std::move(tables), sample_rate, initial_phase), kernel_(std::move(kernel)),
      bound_target_(std::make_unique<BoundTargetState>()),
      alignment_(std::make_unique<DenseAlignmentHistory>()), bank_(std::move(bank)),
      settings_(settings) {
    // Tests the members, because the parameters have been moved from and are null by now.
    LUTMORA_INVARIANT(kernel_ != nullptr, "a moment source has its prefilter kernel");
    LUTMORA_INVARIANT(bank_ != nullptr, "a moment source has its moment bank");
}

// Clears all state carried between samples, for points and bounds alike. The kernel, bank and
// settings stay as they were.
void Moment20Source::reset(double phase) noexcept {
    reconstructor_.reset(phase);
    prefilter_history_ = PrefilterPointHistory{};
    *bound_target_ = BoundTargetState{};
    bound_history_ = PrefilterBoundHistory{};
    *alignment_ = DenseAlignmentHistory{};
}

// Turns the history into the points that MixtureTrajectory::enclose interpolates, and finds out
// whether its straight-line phase shortcut applies.
MixtureTrajectory MomentPrefilter::trajectory(const PhaseHistory& history,
                                              double increment) noexcept {
    MixtureTrajectory t;
    t.increment = increment;
    bool constant = true;
    for (const PhaseHistoryRecord& record : history) {
        // Needs exact equality in every record; one differing or NaN increment switches to
        // interpolation of the phase.
        constant = constant && record.increment == increment;
    }
    t.constant_increment = constant;
    std::array<double, history_length> phases{};
    // Only record 9's stored phase is used; the others follow by summing increments outward from
    // it. Record k's increment leads from k to k + 1: with phase 0.2 at record 9 and increments of
    // 0.1, record 8 gets 0.1 and record 10 gets 0.3.
    phases[9] = history[9].phase;
    // Testing before decrementing visits 8 down to 0 without the unsigned index going below zero.
    for (std::size_t k = 9; k-- > 0;) {
        phases[k] = phases[k + 1] - history[k].increment;
    }
    for (std::size_t k = 10; k < history_length; ++k) {
        phases[k] = phases[k - 1] + history[k - 1].increment;
    }
    for (std::size_t k = 0; k < history_length; ++k) {
        const PhaseHistoryRecord& r = history[k];
        t.points[k] = {phases[k], r.modulation, r.amplitude, r.position, r.frequency};
    }
    return t;
}

// Gives an upper bound for the distance from x to the farthest point of [lower, upper]. For x = 1
// and [0.5, 2] the difference is about [-1, 0.5], so the radius is about 1.
double MomentPrefilter::radius(double x, double lower, double upper) noexcept {
    // Returns an exact zero, which the outward-rounded subtraction below would widen.
    if (lower == x && upper == x) {
        return 0.0;
    }
    const Enclosure d = interval::sub(interval::point(x), Enclosure{lower, upper});
    if (d.lower >= 0.0) {
        return d.upper;
    }
    if (d.upper <= 0.0) {
        return -d.lower;
    }
    return std::max(d.upper, -d.lower);
}

std::expected<MomentStep, MomentSourceError>
MomentPrefilter::process(const Moment20Source& source, const PhaseControl32& control,
                         const MomentMixtureGeometry& bank) noexcept {
    std::expected<MomentStep, MomentSourceError> result{std::in_place};
    // step refers into result, so assigning an error ends its life. That is why the error paths
    // copy step.work into the error first and return straight after.
    MomentStep& step = *result;
    const PhaseReconstructor& reconstruction = source.reconstructor_;

    // 1. History.
    step.phase = reconstruction.accumulator();
    step.history = reconstruction.history();
    step.primed = reconstruction.primed();
    // Advances the copies held in step; the reconstructor's own history is not touched.
    const double increment = PhaseReconstructor::advance_history(
        step.phase, step.history, step.primed, control, reconstruction.sample_rate());

    // 2, 3. Trajectory and integration.
    const MixtureTrajectory trajectory = MomentPrefilter::trajectory(step.history, increment);
    // The integrator counts into step.work, which the errors of the later stages pass on.
    std::expected<PanelMoments, PhaseMixtureIntegrationError> moments =
        MixtureIntegrator::integrate(source.settings_, trajectory, bank, step.work);
    if (!moments) {
        result =
            std::unexpected(MomentSourceError{MomentSourceError::Integration{moments.error()}});
        return result;
    }
    const std::span<const IntervalMoments, dense_points> intervals(moments->intervals);
    const MomentPrefilterKernel& kernel = *source.kernel_;

    // 4. Point prefilter.
    std::expected<PrefilterPointBlock, std::uint64_t> points =
        prefilter::point_block(kernel, source.prefilter_history_, intervals);
    if (!points) {
        result = std::unexpected(
            MomentSourceError{MomentSourceError::Prefilter{points.error(), step.work}});
        return result;
    }
    step.prefilter_history = points->history;

    // 5. Both histories advance together.
    if (step.prefilter_history.position != source.bound_history_.position) {
        result = std::unexpected(bounds_error({ReturnStage::Prefilter{0}}, step.work));
        return result;
    }

    // 6. Bound prefilter.
    std::expected<PrefilterBoundBlock, std::uint64_t> bounds =
        prefilter::bound_block(source.bound_history_, kernel, intervals);
    if (!bounds) {
        result = std::unexpected(bounds_error({ReturnStage::Prefilter{bounds.error()}}, step.work));
        return result;
    }
    step.bound_history = bounds->history;

    // 7. Alignment.
    const AlignedBlock aligned =
        dense_alignment::align(*source.alignment_, points->values, bounds->values);
    // Values and enclosures went through one align call, so both reach the decimator with the same
    // delay.
    step.alignment = aligned.history;

    // 8. Return.
    std::expected<BoundReturn, BoundReturnFailure> returned =
        reconstruction.decimator().return_with_bound(*source.bound_target_, aligned.values,
                                                     aligned.enclosures);
    if (!returned) {
        const BoundReturnFailure& f = returned.error();
        // A failure of the sample's own return is reported as Return; one from the bound's side
        // becomes a Bounds error with the same failure inside.
        result =
            std::unexpected(f.step == BoundReturnStep::Return
                                ? MomentSourceError{MomentSourceError::Return{f.failure, step.work}}
                                : bounds_error({ReturnStage::Return{f.failure}}, step.work));
        return result;
    }
    step.decimator = returned->state;
    step.bound_target = returned->bound_state;

    // 9. Output.
    const double x = returned->sample;
    const double lower = returned->bound.lower;
    const double upper = returned->bound.upper;
    // Has to come before the radius, since comparisons with a NaN are false and std::max could
    // hide it.
    if (!std::isfinite(x) || !std::isfinite(lower) || !std::isfinite(upper)) {
        result = std::unexpected(bounds_error({ReturnStage::Output{}}, step.work));
        return result;
    }
    const double r = radius(x, lower, upper);
    // Finite inputs can still overflow here: x = 1e308 with a lower bound of -1e308 gives an
    // infinite distance.
    if (!std::isfinite(r)) {
        result = std::unexpected(bounds_error({ReturnStage::Output{}}, step.work));
        return result;
    }

    // 10. Result.
    step.sample = x;
    // Widened to take in x, which may lie outside the returned bound. With x = 1.0 and [1.1, 1.2]
    // the enclosure becomes [1.0, 1.2], and the radius of about 0.2 reaches its far end.
    step.enclosure = {std::min(x, lower), std::max(x, upper)};
    step.radius = r;
    return result;
}

// All parts belong to the same sample and must be stored together; storing only some would pair
// new points with old bounds in the next step.
void MomentPrefilter::store(Moment20Source& source, const MomentStep& step) noexcept {
    source.reconstructor_.store(step.phase, step.history, step.primed, step.decimator);
    source.prefilter_history_ = step.prefilter_history;
    *source.bound_target_ = step.bound_target;
    source.bound_history_ = step.bound_history;
    *source.alignment_ = step.alignment;
}

std::expected<MomentSample, MomentSourceError>
render_moment_sample(Moment20Source& source, const PhaseControl32& control) noexcept {
    // Repeated for each sample because the control word can be changed between calls.
    const std::expected<void, MomentSourceError> checked =
        moment_source_preflight(source.bank(), source.sample_rate());
    if (!checked) {
        return std::unexpected(checked.error());
    }
    const std::expected<MomentStep, MomentSourceError> step =
        MomentPrefilter::process(source, control, source.bank());
    if (!step) {
        return std::unexpected(step.error());
    }
    // Reached only after a complete step, so a call that fails earlier does not store a partly
    // advanced state.
    MomentPrefilter::store(source, *step);
    return MomentSample{step->sample, step->enclosure, step->radius, step->work};
}

} // namespace synth_core::phase_reconstruction
