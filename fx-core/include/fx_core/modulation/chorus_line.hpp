// One channel of the chorus: up to four voices reading a binary32 history at
// delays swept by one sine LFO, averaged and mixed with the dry signal.
//
// Voice i (of n) reads D_i = ((1 + 0.27 i) base + excursion x depth x
// sin(phase + i x spread x 2 pi / n)) x fs / 1000 frames back, held to
// 2 ..= H - 4, with the four-point Catmull-Rom spline
//     b + t (0.5 (c - a) + t ((a - 2.5 b + 2 c - 0.5 d) + t (1.5 (b - c) + 0.5 (d - a))))
// over the samples k - 1 ... k + 2 frames ago, k = floor(D), t = D - k: a
// smooth fractional read that keeps a swept delay free of the zipper noise a
// linear read leaves. The voices sit at 1, 1.27, 1.54 and 1.81 times the base
// delay so they never comb together; depth and mix glide (25 ms, 15 ms).
// Binary32 throughout; allocates only the history it is given.
#pragma once

#include <fx_core/history/history_buffer.hpp>

#include <cstdint>
#include <span>

namespace fx_core {

// The chorus settings as its node hands them on (binary32 values).
struct ChorusSettings {
    std::uint32_t voices = 3;
    float rate_hz = 0.8F;
    float depth = 0.5F;
    float spread = 0.7F;
    float mix = 0.35F;
    float base_delay_ms = 14.0F;
    float excursion_ms = 6.0F;

    // The same settings made usable: voices 0 becomes 1 and above 4 becomes
    // 4; each other value takes its default when not finite and is clamped
    // (rate 0.01 ..= 16 Hz, depth, spread and mix 0 ..= 1, base delay
    // 1 ..= 30 ms, excursion 0 ..= 12 ms).
    [[nodiscard]] ChorusSettings sanitised() const noexcept;

    friend bool operator==(const ChorusSettings&, const ChorusSettings&) = default;
};

class ChorusLine {
public:
    static constexpr std::uint32_t max_voices = 4;

    // The history a chorus keeps at `sample_rate`: 60 ms and 8 frames,
    // ceil(60 x fs / 1000) + 8 computed in binary32.
    [[nodiscard]] static std::uint64_t history_frames(float sample_rate) noexcept;

    // A line over `history` (zeroed, at least 8 frames) with the settings
    // sanitised, depth and mix at rest on them, write position and phase 0.
    ChorusLine(HistoryBuffer history, float sample_rate, const ChorusSettings& settings) noexcept;

    // Sanitises and stores `settings`; depth and mix glide to them.
    void update(const ChorusSettings& settings) noexcept;

    [[nodiscard]] float process_sample(float x) noexcept;
    // Processes `block` in place.
    void process(std::span<float> block) noexcept;

    // Zeroes the history, rewinds the phase, and depth and mix take their
    // targets.
    void reset() noexcept;

    // The history holds only zeros.
    [[nodiscard]] bool is_silent() const noexcept { return history_.nonzero_count() == 0; }

    [[nodiscard]] const ChorusSettings& settings() const noexcept { return settings_; }
    [[nodiscard]] const HistoryBuffer& history() const noexcept { return history_; }
    [[nodiscard]] float sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] float phase() const noexcept { return phase_; }
    [[nodiscard]] float current_depth() const noexcept { return depth_; }
    [[nodiscard]] float current_mix() const noexcept { return mix_; }

private:
    [[nodiscard]] float voice(std::uint32_t index) const noexcept;

    HistoryBuffer history_;
    ChorusSettings settings_;
    float sample_rate_;
    float phase_ = 0.0F;
    float depth_;
    float depth_smoothing_;
    float mix_;
    float mix_smoothing_;
};

} // namespace fx_core
