// The wet-path tone block of the delay and reverb kinds: a low cut, a high
// cut and a stereo width, all smoothed so that parameter changes never
// click.
//
// A frame (l, r) passes the low-cut stage as a high-pass and the high-cut
// stage as a low-pass (ToneFilterPair), then the width w: w = 1 leaves the
// pair, w = 0 gives both channels their mean, any other w moves each channel
// by e = (w - 1)(l - r) / 2, left up and right down (the side signal scaled
// by w). Until the first processed frame the stage is inactive and every
// setting takes effect at once; afterwards cutoffs, fades and width glide
// over 12 ms. Binary64 inside; the binary32 entry point rounds its results.
#pragma once

#include <fx_core/smoothing/parameter_smoother.hpp>
#include <fx_core/tone/tone_filter_pair.hpp>

#include <array>

namespace fx_core {

class WetToneStage {
public:
    // The width limits.
    static constexpr double minimum_width = 0.0;
    static constexpr double maximum_width = 2.0;
    static constexpr double width_smoothing_ms = 12.0;

    // A rate that is not finite becomes 48000, else it is at least 8000 (no
    // upper clamp). Both stages off, width 1, inactive.
    explicit WetToneStage(float sample_rate) noexcept;

    // The kind's "Wet low cut", "Wet high cut" and "Wet stereo width":
    // cutoffs as ToneFilterPair::set_cutoffs (0 or a non-finite value
    // switches a stage off); a finite width's target becomes
    // clamp(width, 0, 2), and while inactive the width takes it at once. A
    // non-finite width is ignored.
    void set(double low_cut_hz, double high_cut_hz, double width) noexcept;

    // One frame through the cuts and the width; the stage becomes active.
    [[nodiscard]] std::array<double, 2> process(double left, double right) noexcept;
    [[nodiscard]] std::array<float, 2> process(float left, float right) noexcept;

    // Mixes, coefficients and width take their targets, the filter states
    // are cleared, and the stage is inactive again.
    void reset() noexcept;

    [[nodiscard]] bool active() const noexcept { return active_; }
    // The four filter states (low cut left and right, high cut left and
    // right); all exactly 0 once a tail has died away.
    [[nodiscard]] std::array<double, 4> filter_states() const noexcept { return pair_.states(); }
    [[nodiscard]] bool filters_at_rest() const noexcept;
    [[nodiscard]] const ToneFilterPair& filters() const noexcept { return pair_; }
    [[nodiscard]] const smoothing::ParameterSmoother& width() const noexcept { return width_; }

private:
    ToneFilterPair pair_;
    smoothing::ParameterSmoother width_;
    bool active_ = false;
};

} // namespace fx_core
