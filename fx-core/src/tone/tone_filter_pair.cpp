// The low-cut and high-cut stages of a wet path.
#include <fx_core/tone/tone_filter_pair.hpp>

#include <fx_core/smoothing/parameter_smoother.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fx_core {
namespace {

// Filters a stereo frame through two one-pole stages whose cutoffs and wet amounts glide instead
// of jumping. set_cutoffs aims the targets, process_stage moves the current values one step per
// frame before it filters, and settle makes the targets current and empties the filter memories.
// Cutoffs set while the caller is inactive settle at once.
constexpr double lowest_cutoff_hz = 10.0;
constexpr double highest_cutoff_share = 0.45;
constexpr double shortest_smoothing_samples = 0x1p-52;

double smoothing_factor(double sample_rate) noexcept {
    if (!std::isfinite(sample_rate)) {
        return 1.0;
    }
    const double samples = std::max(sample_rate, 1.0) * ToneFilterPair::smoothing_seconds;
    if (!std::isfinite(samples) || samples <= shortest_smoothing_samples) {
        return 1.0;
    }
    // After `samples` steps with this factor a one-pole glide has 1/e of its distance left.
    return 1.0 - std::exp(-1.0 / samples);
}

// Sets one stage's targets from its cutoff.
void aim(ToneStageState& stage, double cutoff_hz, double sample_rate) noexcept {
    // The negated test also catches NaN. The coefficient target stays as it was, so a stage being
    // switched off fades out at its last cutoff.
    if (!(std::isfinite(cutoff_hz) && cutoff_hz > 0.0)) {
        stage.mix_target = 0.0;
        return;
    }
    const double highest = highest_cutoff_share * sample_rate;
    // std::clamp needs a lower bound no higher than the upper one, which here takes a rate of
    // about 22.2 Hz (10 / 0.45).
    LUTMORA_INVARIANT(highest >= lowest_cutoff_hz,
                      "a tone filter's sample rate leaves room for its cutoffs");
    const double cutoff = std::clamp(cutoff_hz, lowest_cutoff_hz, highest);
    const double g = std::tan(std::numbers::pi * cutoff / sample_rate);
    // At a quarter of the rate g is 1 and k is 0.5.
    const double k = g / (1.0 + g);
    if (std::isfinite(k)) {
        stage.coefficient_target = k;
    }
    stage.mix_target = 1.0;
}

void jump(ToneStageState& stage) noexcept {
    stage.mix = stage.mix_target;
    if (std::isfinite(stage.coefficient_target)) {
        stage.coefficient = stage.coefficient_target;
    }
    stage.states = {};
}

} // namespace

ToneFilterPair::ToneFilterPair(double sample_rate) noexcept : sample_rate_(sample_rate) {
    const double factor = smoothing_factor(sample_rate);
    for (ToneStageState& stage : stages_) {
        stage.coefficient_factor = factor;
        stage.mix_factor = factor;
    }
}

void ToneFilterPair::set_cutoffs(bool active, double low_cut_hz, double high_cut_hz) noexcept {
    aim(stages_[0], low_cut_hz, sample_rate_);
    aim(stages_[1], high_cut_hz, sample_rate_);
    if (!active) {
        jump(stages_[0]);
        jump(stages_[1]);
    }
}

void ToneFilterPair::process_stage(ToneStage which, std::array<double, 2>& frame,
                                   bool high_pass) noexcept {
    ToneStageState& stage = stages_[static_cast<std::size_t>(which)];
    const double m = smoothing::one_pole_step(stage.mix, stage.mix_target, stage.mix_factor);
    stage.mix = m;
    // A faded-out stage drops its memory, so switching it on again starts from zero states. The
    // coefficient stands still meanwhile.
    if (stage.mix_target == 0.0 && m <= bypass_mix) {
        stage.states = {};
        stage.mix = 0.0;
        stage.mix_target = 0.0;
        return;
    }
    const double k = smoothing::one_pole_step(stage.coefficient, stage.coefficient_target,
                                              stage.coefficient_factor);
    stage.coefficient = k;
    for (std::size_t i = 0; i < frame.size(); ++i) {
        const double x = frame[i];
        double& s = stage.states[i];
        const double v = (x - s) * k;
        const double lp = s + v;
        const double next = lp + v;
        // Tiny states become exactly 0, so a tail ends instead of lingering in subnormals.
        s = std::fabs(next) < state_floor ? 0.0 : next;
        const double y = high_pass ? x - lp : lp;
        // A full mix takes y itself, free of the rounding in x + (y - x).
        frame[i] = m == 1.0 ? y : x + m * (y - x);
    }
}

void ToneFilterPair::settle() noexcept {
    jump(stages_[0]);
    jump(stages_[1]);
}

std::array<double, 4> ToneFilterPair::states() const noexcept {
    return {stages_[0].states[0], stages_[0].states[1], stages_[1].states[0], stages_[1].states[1]};
}

} // namespace fx_core
