// Stereo motion: the tremolo and the auto-pan, one LFO moving the level of
// each channel or the position of the image.
//
// The LFO (modulation/warped_lfo.hpp) runs at `lfo_rate_hz`, or with a
// cycle of `cycle_beats` beats at the host's tempo, tempo / 60 / beats Hz
// held to 0.02 ..= 30 Hz. With y(x) the shaped LFO at phase x:
//   tremolo: each channel's gain 1 + (depth / 2)(y - 1), between 1 - depth
//            and 1, the right channel's LFO `stereo_phase` degrees ahead;
//   auto-pan: position p = clamp(balance + depth y, -1, 1) and the
//            equal-power gains sqrt(1 - p) left and sqrt(1 + p) right (both
//            1 at the centre, their squares summing to 2 everywhere).
// The mix blends each channel with its modulated self; a mix of exactly 0
// returns the input. Only the LFO phase evolves: nothing is delayed, so
// the node is always silent and adds no latency. Binary64 control, binary32
// samples.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace fx_core {

enum class MotionMode : std::uint8_t { Tremolo = 0, AutoPan = 1 };

class StereoMotion {
public:
    static constexpr std::size_t parameter_count = 7;
    static constexpr double slowest_hz = 0.02;
    static constexpr double fastest_hz = 30.0;

    // The 7 values in descriptor order: rate Hz, depth, wave shape,
    // symmetry, right phase degrees (tremolo) or balance (auto-pan), mix,
    // cycle in beats (0: the rate).
    using Values = std::span<const double, parameter_count>;

    // Phase 0 with `values`.
    StereoMotion(MotionMode mode, float sample_rate, Values values) noexcept;

    // Stores the values.
    void set_parameters(Values values) noexcept;

    // One frame at the host's tempo (beats per minute).
    [[nodiscard]] std::array<float, 2> process_frame(float left, float right,
                                                     double tempo_bpm) noexcept;

    // The LFO's rate in Hz at `tempo_bpm`.
    [[nodiscard]] double rate_hz(double tempo_bpm) const noexcept;

    // Phase 0.
    void reset() noexcept { phase_ = 0.0; }
    // Nothing is ever held.
    [[nodiscard]] bool is_silent() const noexcept { return true; }

    [[nodiscard]] MotionMode mode() const noexcept { return mode_; }
    [[nodiscard]] float sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] double phase() const noexcept { return phase_; }

private:
    double phase_ = 0.0;
    std::array<double, parameter_count> values_{};
    float sample_rate_;
    MotionMode mode_;
};

} // namespace fx_core
