// The stereo delay: two lines with tempo-synchronised times, LFO
// modulation, crossfeed, filtered feedback, ducking and a wet width.
//
// Per side, the delay (ms, or beats at the host's tempo, held to 1 ..=
// 2000 ms) is modulated by e sin(2 pi phase) frames, e = depth x fs / 1000,
// the right side shifted by its phase offset; the line is read with the
// cubic read for the output and the linear read for the feedback, and a
// changed delay crossfades the old and the new read over 24 ms instead of
// sliding (no pitch glide). The feedback passes a one-pole low cut
// (s += a (f - s), f -= s) and a one-pole high cut whose -3 dB point is
// exact; each line takes its input plus feedback x (crossfeed x the other
// side + (1 - crossfeed) x its own side). The wet pair is ducked by the
// input's peak envelope (3 ms attack, its recovery time), gain
// 1 / (envelope x (10^(depth/20) - 1) + 1), its side signal scaled by the
// width, and mixed; a mix of exactly 0 returns the input unchanged while the
// lines keep filling. Binary64 unless said; filter and envelope states and
// line writes store subnormal results as 0. Allocates nothing after build.
#pragma once

#include <fx_core/history/history_buffer.hpp>
#include <fx_core/spatial/delay_crossfade.hpp>

#include <array>
#include <cstddef>
#include <span>

namespace fx_core {

class StereoDelay {
public:
    static constexpr std::size_t parameter_count = 15;
    // The capacity of each line, in ms: the longest delay and its deepest
    // modulation.
    static constexpr double line_capacity_ms = 2006.0;
    static constexpr double crossfade_seconds = 0.024;

    // The 15 values in descriptor order.
    using Values = std::span<const double, parameter_count>;

    // Over two zeroed lines (each at least 4 frames), every coefficient
    // computed from `values`, phase 0, not yet running.
    StereoDelay(HistoryBuffer left, HistoryBuffer right, float sample_rate, Values values) noexcept;

    // Recomputes the coefficients whose inputs changed, then stores all 15
    // values.
    void update(Values values) noexcept;

    // One frame at the host's tempo.
    [[nodiscard]] std::array<float, 2> process(float left, float right, double tempo_bpm) noexcept;

    // Empties the lines, clears the filters, the envelope and the phase; the
    // next frame takes the delay targets without a fade.
    void reset() noexcept;
    // Both lines hold only zeros and the four filter states are exactly 0.
    [[nodiscard]] bool is_silent() const noexcept;

    [[nodiscard]] const HistoryBuffer& line(std::size_t channel) const noexcept {
        return channel == 0 ? left_.line : right_.line;
    }
    [[nodiscard]] double sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] std::uint64_t crossfade_frames() const noexcept { return left_.fade.length(); }
    [[nodiscard]] float envelope() const noexcept { return envelope_; }
    [[nodiscard]] float ducking_factor() const noexcept { return duck_factor_; }
    [[nodiscard]] float low_cut_coefficient() const noexcept { return low_cut_; }
    [[nodiscard]] float high_cut_coefficient() const noexcept { return high_cut_; }
    [[nodiscard]] const std::array<double, parameter_count>& values() const noexcept {
        return values_;
    }

private:
    struct Side {
        HistoryBuffer line;
        DelayCrossfade<double> fade;
        float low_state = 0.0F;
        float high_state = 0.0F;
    };

    // The output (cubic) and feedback (linear) reads of a side.
    [[nodiscard]] static ModulatedRead read(const Side& side, const Crossfade<double>& delay,
                                            double offset) noexcept;
    // The side's filtered feedback signal.
    [[nodiscard]] float filter(Side& side, double feedback_read) const noexcept;

    Side left_;
    Side right_;
    double sample_rate_;
    double phase_ = 0.0;
    double offset_sin_ = 0.0;
    double offset_cos_ = 1.0;
    std::array<double, parameter_count> values_{};
    float envelope_ = 0.0F;
    float attack_;
    float recovery_ = 1.0F;
    float duck_factor_ = 0.0F;
    float low_cut_ = 0.0F;
    float high_cut_ = 1.0F;
    bool running_ = false;
};

} // namespace fx_core
