// Two first-order trapezoidal filter stages for a stereo signal, each faded
// in and out: the low cut (run as a high-pass) and the high cut (run as a
// low-pass) of a wet path.
//
// One stage on input x with coefficient k = g / (1 + g), g = tan(pi fc / fs),
// and integrator state s (the zero-delay-feedback one-pole):
//     v = (x - s) k,  lp = s + v,  s <- lp + v,
// the low-pass output lp and the high-pass x - lp. A stage whose cutoff is
// switched off fades its mix to 0 and is then bypassed exactly, holding zero
// state. Coefficient and mix glide towards their targets with a 12 ms
// one-pole so a change never clicks; states below 1e-24 are stored as 0 so a
// silent tail reaches exact zero. All arithmetic is binary64; nothing fails.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace fx_core {

enum class ToneStage : std::uint8_t { LowCut = 0, HighCut = 1 };

// One stage: its two integrator states and its smoothed coefficient and mix.
struct ToneStageState {
    std::array<double, 2> states{}; // left, right
    double coefficient = 0.0;
    double coefficient_target = 0.0;
    double coefficient_factor = 1.0;
    double mix = 0.0;
    double mix_target = 0.0;
    double mix_factor = 1.0;

    friend bool operator==(const ToneStageState&, const ToneStageState&) = default;
};

class ToneFilterPair {
public:
    // The smoothing time of coefficients and mixes.
    static constexpr double smoothing_seconds = 0.012;
    // A state whose magnitude is below this is stored as 0.
    static constexpr double state_floor = 1e-24;
    // A fading mix at or below this, with target 0, bypasses its stage.
    static constexpr double bypass_mix = 1e-10;

    // Both stages off with zero states, coefficients and mixes. The four
    // smoothing factors are 1 - exp(-1 / (max(rate, 1) x 0.012)), or 1 (no
    // smoothing) when the rate is not finite or that time in samples is not
    // finite or at most 2^-52.
    explicit ToneFilterPair(double sample_rate) noexcept;

    // For each stage with its cutoff (`low_cut_hz` the low-cut stage,
    // `high_cut_hz` the high-cut stage): a positive finite cutoff is clamped
    // to 10 ..= 0.45 x rate and its coefficient becomes the target when
    // finite, with mix target 1; zero, a negative or a non-finite cutoff sets
    // the mix target to 0 and keeps the coefficient target. While not
    // `active` the current values jump to their targets and the states are
    // cleared. A rate that leaves no room above 10 Hz (0.45 x rate below 10)
    // is a program fault once a cutoff is clamped to it.
    void set_cutoffs(bool active, double low_cut_hz, double high_cut_hz) noexcept;

    // Runs `stage` on one stereo frame in place, as a high-pass when
    // `high_pass`, else as a low-pass; the output is the input moved towards
    // the filtered value by the stage's mix.
    void process_stage(ToneStage stage, std::array<double, 2>& frame, bool high_pass) noexcept;

    // Current mixes and coefficients take their targets (each when finite)
    // and the states are cleared.
    void settle() noexcept;

    [[nodiscard]] const ToneStageState& stage(ToneStage which) const noexcept {
        return stages_[static_cast<std::size_t>(which)];
    }
    // The four integrator states: low cut left and right, high cut left and
    // right.
    [[nodiscard]] std::array<double, 4> states() const noexcept;
    [[nodiscard]] double sample_rate() const noexcept { return sample_rate_; }

private:
    std::array<ToneStageState, 2> stages_{};
    double sample_rate_;
};

} // namespace fx_core
