// The stereo chorus: one to four voices read each channel's delay line at
// their own taps, swept by one LFO shifted per voice, with a slow drift
// wobble, a sine-to-triangle blend, a right-channel phase offset and a
// crossfade whenever the delays change; the voice sum passes the wet tone
// stage, a wet gain and the dry/wet blend.
//
// Voice k taps base + spread x (0, 1, 1/3, 2/3)[k] + v x excursion frames
// (a Catmull-Rom read; crossfaded_reads.hpp), with the LFO value
//     v = 0.5 + 0.5 sin(2 pi p),  p = phi + (0, 0.5, 0.25, 0.75)[k] s
//                                     + d (sin, cos, -sin, -cos)[k](2 pi psi),
// phi the LFO phase, s the voice phase spread, psi a 0.17 Hz drift phase and
// d = 0.055 drift; a blend b moves v toward the triangle 2 |q - round(q)|,
// q = p + 0.25. The right channel adds its phase offset to p. Voices weigh
// g_k / sum g, each g gliding to 1 or 0 as the voice count says, so a
// dropped voice fades out over about 18 ms and is then not read. Every
// glide (rate, excursion, spreads, phase, blend, drift, voice gains, mix and
// wet gain) is an 18 ms one-pole; the mix and voice gains land on exact
// zeros. The rate is `lfo_rate_hz`, or with a cycle of B beats
// clamp(tempo / (60 B), 0.02, 12) Hz. A base delay or tap spread that
// changes crossfades the old and new taps over 24 ms. The lines are written
// after the reads, so a tap of 0 frames reads the previous frame. A mix of
// exactly 0 returns the input. Binary64 control and reads over binary32
// lines; allocates nothing after build.
#pragma once

#include <fx_core/history/history_buffer.hpp>
#include <fx_core/smoothing/parameter_smoother.hpp>
#include <fx_core/spatial/delay_crossfade.hpp>
#include <fx_core/tone/wet_tone_stage.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace fx_core {

class StereoChorus {
public:
    // The descriptor count, and the values the processor takes besides
    // the voice count.
    static constexpr std::size_t parameter_count = 15;
    static constexpr std::size_t value_count = 14;
    static constexpr std::size_t voice_count = 4;
    // Each line holds the longest base delay, spread and excursion.
    static constexpr double line_capacity_ms = 78.0;
    static constexpr double smoothing_ms = 18.0;
    static constexpr double crossfade_seconds = 0.024;
    static constexpr double initial_tempo = 120.0;

    // The values as the dispatch converts them: `lfo_rate_hz`,
    // `cycle_beats`, `base_delay_ms`, `mod_depth_ms`, `tap_spread_ms`,
    // `spread`, `stereo_phase`, `wave_shape`, `drift`, `low_cut_hz`,
    // `high_cut_hz`, `width`, `gain_db`, `mix`; the voice count apart.
    using Values = std::span<const double, value_count>;

    // Over two zeroed lines (each at least 4 frames), with the values and
    // voice count applied and every glide at its target.
    StereoChorus(HistoryBuffer left, HistoryBuffer right, float sample_rate, Values values,
                 std::uint8_t voices) noexcept;

    // Clamps the values (a non-finite one takes its default) and the voice
    // count to 1 ..= 4; when anything differs from the last applied values,
    // applies them.
    void set_parameters(Values values, std::uint8_t voices) noexcept;
    // A positive finite tempo that differs from the stored one sets the
    // rate's target (and its value before the first frame).
    void set_tempo(double tempo_bpm) noexcept;

    [[nodiscard]] std::array<float, 2> process_frame(float left, float right) noexcept;

    // Empties the lines, rewinds the LFO and drift, resets the tone stage
    // and applies the values again, every glide on its target.
    void reset() noexcept;
    // Both lines hold only zeros and the tone stage's filters are at 0.
    [[nodiscard]] bool is_silent() const noexcept;

    [[nodiscard]] double sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] const HistoryBuffer& line(std::size_t channel) const noexcept {
        return channel == 0 ? left_ : right_;
    }
    [[nodiscard]] const std::array<smoothing::ParameterSmoother, voice_count>&
    voice_gains() const noexcept {
        return gains_;
    }
    [[nodiscard]] std::uint8_t voices() const noexcept { return voices_; }
    [[nodiscard]] double phase() const noexcept { return phase_; }
    [[nodiscard]] double increment() const noexcept { return increment_.current(); }
    [[nodiscard]] const DelayCrossfade<DelayPair>& delay_fade() const noexcept { return fade_; }
    [[nodiscard]] DelayPair delays() const noexcept { return {base_, spread_}; }
    [[nodiscard]] double excursion() const noexcept { return excursion_.current(); }
    [[nodiscard]] const smoothing::ParameterSmoother& mix() const noexcept { return mix_; }

private:
    // The increment the rate rule gives at the stored tempo.
    [[nodiscard]] double rate_increment() const noexcept;
    void apply() noexcept;

    HistoryBuffer left_;
    HistoryBuffer right_;
    std::array<smoothing::ParameterSmoother, voice_count> gains_;
    double base_ = 0.0;
    double spread_ = 0.0;
    DelayCrossfade<DelayPair> fade_;
    double sample_rate_;
    double tempo_ = initial_tempo;
    std::array<double, value_count> values_{};
    std::uint8_t voices_ = 0;
    double phase_ = 0.0;
    double drift_phase_ = 0.0;
    smoothing::ParameterSmoother increment_;
    smoothing::ParameterSmoother excursion_;
    smoothing::ParameterSmoother phase_spread_;
    smoothing::ParameterSmoother right_phase_;
    smoothing::ParameterSmoother blend_;
    smoothing::ParameterSmoother drift_;
    smoothing::ParameterSmoother mix_;
    smoothing::ParameterSmoother wet_gain_;
    WetToneStage tone_;
    bool active_ = false;
};

} // namespace fx_core
