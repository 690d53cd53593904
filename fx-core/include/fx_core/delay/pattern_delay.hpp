// The pattern delay: eight taps of a stereo delay at multiples of one base
// time (free in ms or a note division of the tempo), each panned and
// levelled into the wet sum; one chosen tap feeds back through a low and a
// high cut, a crossfeed and a soft limiter; the wet sum passes the wet tone
// stage, a trim and a ducker before the dry/wet blend.
//
// Tap k reads both lines at factor_k x B frames (Catmull-Rom reads,
// crossfaded over 24 ms when the delay changes). With a = |pan| the left
// sum takes level n (1 - a), the right level o (1 - a), and the side the pan
// points to also level a (n + o) x 0.70710677. The feedback tap's linear
// reads (crossfaded over 24 ms when the tap changes) pass the feedback
// filters (a ToneFilterPair: high-pass then low-pass), the crossfeed
// c x other + (1 - c) x own and the soft limit v -> sign(v)(2 - 1/|v|)
// above 1, and the line takes v x feedback + input after every read. The
// ducker's envelope follows min(max(|l|, |r|), 1) with a 4 ms attack and the
// set release; the wet gain is trim / (depth x envelope + 1), so a
// full-scale input lowers the wet signal by `duck_db`. Coefficients are
// re-derived from parameters 6 to 13 about every 0.5 ms, and only for
// values that changed. A mix of exactly 0 returns the input while the lines
// keep recording. Binary64 reads and filters over binary32 lines; the
// ducker in binary32; allocates nothing after build.
#pragma once

#include <fx_core/history/history_buffer.hpp>
#include <fx_core/spatial/delay_crossfade.hpp>
#include <fx_core/tone/tone_filter_pair.hpp>
#include <fx_core/tone/wet_tone_stage.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace fx_core {

class PatternDelay {
public:
    static constexpr std::size_t parameter_count = 38;
    static constexpr std::size_t tap_count = 8;
    // Each line holds the longest tap: 4 x 1500 ms.
    static constexpr double line_capacity_ms = 6000.0;
    static constexpr double crossfade_seconds = 0.024;
    static constexpr double shortest_base_ms = 20.0;
    static constexpr double longest_base_ms = 1500.0;

    // The 38 values in descriptor order: mix, base ms, division, feedback,
    // feedback tap, crossfeed, feedback low and high cut, wet low and high
    // cut, duck dB, duck release ms, width, trim dB, then per tap A to H its
    // time factor, level and pan.
    using Values = std::span<const double, parameter_count>;

    // Over two zeroed lines (each at least 4 frames) with `values`; the
    // first frame applies them.
    PatternDelay(HistoryBuffer left, HistoryBuffer right, float sample_rate,
                 Values values) noexcept;

    // Stores the values; the frames derive what they need.
    void update(Values values) noexcept;

    [[nodiscard]] std::array<float, 2> process_frame(float left, float right,
                                                     double tempo_bpm) noexcept;

    // Empties the lines and the filters, resets the tone stage and the
    // ducker; the next frame applies every value again.
    void reset() noexcept;
    // Both lines hold only zeros and every filter state is exactly 0.
    [[nodiscard]] bool is_silent() const noexcept;

    // The base time in frames at `tempo_bpm`.
    [[nodiscard]] double base_frames(double tempo_bpm) const noexcept;

    [[nodiscard]] double sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] const HistoryBuffer& line(std::size_t channel) const noexcept {
        return channel == 0 ? left_ : right_;
    }
    [[nodiscard]] const DelayCrossfade<double>& tap(std::size_t k) const noexcept {
        return taps_[k];
    }
    [[nodiscard]] const DelayCrossfade<std::uint32_t>& feedback_tap() const noexcept {
        return feedback_tap_;
    }
    [[nodiscard]] float duck_envelope() const noexcept { return envelope_; }

private:
    // The re-check of parameters 6 to 13.
    void recheck() noexcept;

    std::array<DelayCrossfade<double>, tap_count> taps_;
    std::array<double, 8> cache_{};
    HistoryBuffer left_;
    HistoryBuffer right_;
    DelayCrossfade<std::uint32_t> feedback_tap_;
    std::array<double, parameter_count> values_{};
    double sample_rate_;
    ToneFilterPair feedback_filters_;
    std::uint32_t countdown_ = 0;
    WetToneStage tone_;
    float envelope_ = 0.0F;
    float attack_;
    float release_ = 0.0F;
    float depth_ = 0.0F;
    float trim_ = 1.0F;
    bool active_ = false;
};

} // namespace fx_core
