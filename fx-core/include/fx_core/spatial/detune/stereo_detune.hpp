// The stereo detune: two pitch-shifted, delayed and panned voices (A and B)
// that thicken a signal, each read from the input lines at a position that
// moves at its pitch ratio 2^(cents / 1200), wobbled by a slow drift.
//
// Frame loop, per voice v with read delay R (frames) and base delay B:
//   - read: y = read_voice(v, c, R), v's own line crossfaded towards the
//     other by the voice-input position c (A reads the left line and B the
//     right at c = 0, each the other side at c = 1); while a splice runs the
//     read at R + offset fades in over the splice length by a smoothstep;
//   - advance: R -= rho 2^(drift sin(2 pi phase) / 1200) - 1 (a ratio above 1
//     shortens the delay, raising the pitch; the second read moves with it)
//     and the drift phase by its rate, the two voices starting 0.37 cycles
//     apart; R is held to the lines;
//   - splice: when R strays more than h = min(B / 2, 10 ms) from B, the
//     splice search (find_splice) picks the target within B -+ h / 2 whose
//     signal best matches the one under R, the offset becomes target - R and
//     the crossfade runs; at its end R takes the target.
// The voices, scaled by their levels and by the transient duck
// 1 - protection x duck, are panned at constant power into a wet pair that
// passes the wet high-pass (bypassed at a low cut of 0) and low-pass, per
// channel; out = dry x + wet x filtered. The duck follows transients: with
// a 5 ms fast and a 36 ms slow follower of the louder input channel,
// t = clamp(1 - 2 slow / fast, 0, 1) raises the duck at once and it falls
// back with the recovery time. The voice-input position glides to the voice
// input over 7 ms. Lines of 147 ms (the longest delay, its drift window, the
// search range and the 8 ms splice template); binary64 reads and filters over
// binary32 lines; no latency; allocates nothing after build.
#pragma once

#include <fx_core/history/history_buffer.hpp>

#include <filter_core/svf.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace fx_core {

class StereoDetune {
public:
    static constexpr std::size_t parameter_count = 17;
    static constexpr std::size_t voice_count = 2;
    static constexpr double line_capacity_ms = 147.0;
    static constexpr double splice_seconds = 0.006;
    static constexpr double drift_window_ms = 10.0;
    static constexpr double voice_b_drift_phase = 0.37;
    static constexpr double wet_q = 0.7071067811865476;
    using Values = std::span<const double, parameter_count>;

    // The slots of the values, in descriptor order.
    enum Slot : std::size_t {
        Dry = 0,
        Wet,
        VoiceADetune,
        VoiceBDetune,
        VoiceADelayMs,
        VoiceALevel,
        VoiceAPan,
        VoiceBDelayMs,
        VoiceBLevel,
        VoiceBPan,
        LowCutHz,
        HighCutHz,
        DriftCents,
        DriftRateHz,
        Protection,
        RecoveryMs,
        VoiceInput,
    };

    struct Voice {
        bool splicing = false;
        double delay = 0.0; // the current read delay, frames
        std::uint64_t splice_length = 0;
        std::uint64_t splice_counter = 0;
        double base_delay = 0.0;
        double offset = 0.0; // the splice target less the read delay
        float pan_left = 0.0F;
        float pan_right = 0.0F;
        double ratio = 1.0;
        double drift_phase = 0.0;
    };

    // Over two lines (each holding 147 ms at `sample_rate`, zeroed here),
    // with the values applied and the voices at their base delays.
    StereoDetune(HistoryBuffer left, HistoryBuffer right, float sample_rate,
                 Values values) noexcept;

    // Applies what differs from the stored values (each value not finite
    // taking its default and every value held to its range).
    void update(Values values) noexcept;

    [[nodiscard]] std::array<float, 2> process(float left, float right) noexcept;

    // The voices back at their base delays, the lines and filters empty.
    void reset() noexcept;
    // Both lines hold only zeros and the eight wet filter states are 0.
    [[nodiscard]] bool is_silent() const noexcept;

    // The cubic read of line `input` (0 or 1; another is a program fault) at
    // `delay` frames, crossfaded by `crossfade` towards the other line's read
    // at the same delay.
    [[nodiscard]] double read_voice(std::size_t input, double crossfade,
                                    double delay) const noexcept;

    [[nodiscard]] float sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] const HistoryBuffer& line(std::size_t channel) const noexcept {
        return lines_[channel];
    }
    [[nodiscard]] const Voice& voice(std::size_t index) const noexcept { return voices_[index]; }
    [[nodiscard]] const filter_core::Svf& high_pass(std::size_t channel) const noexcept {
        return high_pass_[channel];
    }
    [[nodiscard]] const filter_core::Svf& low_pass(std::size_t channel) const noexcept {
        return low_pass_[channel];
    }
    // The low cut the high-pass sections are set for; 0 bypasses them.
    [[nodiscard]] double low_cut() const noexcept { return low_cut_; }
    [[nodiscard]] float voice_input() const noexcept { return voice_input_; }
    [[nodiscard]] float duck() const noexcept { return duck_; }
    [[nodiscard]] float recovery_coefficient() const noexcept { return recovery_; }

private:
    void start_voices() noexcept;
    [[nodiscard]] double voice_sample(std::size_t index) const noexcept;
    void advance_voice(std::size_t index) noexcept;
    [[nodiscard]] double delay_limit() const noexcept;
    [[nodiscard]] float protection_gain(float left, float right) noexcept;

    std::array<HistoryBuffer, 2> lines_;
    std::array<Voice, voice_count> voices_{};
    std::array<filter_core::Svf, 2> high_pass_;
    std::array<filter_core::Svf, 2> low_pass_;
    double low_cut_ = 0.0;
    std::array<double, parameter_count> applied_{};
    float sample_rate_;
    float voice_input_ = 0.0F;
    float fast_coefficient_;  // 5 ms
    float input_coefficient_; // 7 ms
    float slow_coefficient_;  // 36 ms
    float recovery_ = 1.0F;
    // The transient followers and the duck they raise.
    float fast_level_ = 0.0F;
    float slow_level_ = 0.0F;
    float duck_ = 0.0F;
};

} // namespace fx_core
