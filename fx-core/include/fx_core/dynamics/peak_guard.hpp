// The sample-peak guard: a gain that keeps every output sample within a
// ceiling.
//
// Per frame the gain needed is q = c / max(c, e), e the larger magnitude of
// the two samples. A peak that needs less gain than the guard holds pulls
// the gain down to q at once (an instant attack, so no sample ever passes
// the ceiling) and starts the hold; after the hold the gain recovers by one
// pole, g <- min(q, g + (1 - g) k), with k moving from the fast coefficient
// towards a slow one (six times the release time) by the program share and
// a 120 ms follower of how hard the guard has been working, so a dense
// passage does not pump. A gain that has recovered above 0.999999 while
// nothing is over snaps to exactly 1, and the output is clamped to the
// ceiling in case rounding left a sample a hair above it. Both channels
// share the gain, so the stereo image does not shift. Binary32, but for the
// gain itself: a binary32 gain recovering by (1 - g) k stops moving once
// that step is below half its ulp, about 1 - 3e-8 / k (0.99991 for a 60 ms
// release at 48 kHz), and would never reach the snap; in binary64 it does.
#pragma once

#include <array>
#include <cstdint>

namespace fx_core {

// A guard's construction settings: ceiling in dB, release ms, hold ms and
// the program-dependent release amount in percent.
struct PeakGuardConfig {
    // The exact 0.95 ceiling, as its dB value.
    static constexpr float ceiling_095_db = -0.445528F;

    float ceiling_db = ceiling_095_db;
    float release_ms = 60.0F;
    float hold_ms = 0.0F;
    float program_percent = 0.0F;

    // Each value not finite takes its default, then: ceiling -18 ..= 0 dB,
    // release 5 ..= 1000 ms, hold 0 ..= 100 ms, program 0 ..= 100 %.
    [[nodiscard]] PeakGuardConfig sanitize() const noexcept;

    friend bool operator==(const PeakGuardConfig&, const PeakGuardConfig&) = default;
};

class SamplePeakGuard {
public:
    // A guard at gain 1 from `config` (sanitised first) at `sample_rate`
    // (48000 when not finite, 1000 ..= 768000). A ceiling of exactly
    // -0.445528 dB is the linear 0.95.
    SamplePeakGuard(const PeakGuardConfig& config, float sample_rate) noexcept;

    // A new linear ceiling (not finite -> 0.95, 0.01 ..= 1) and release
    // (not finite -> 60, 1 ..= 5000 ms; both coefficients derived again).
    void set(float ceiling, float release_ms) noexcept;

    // One frame; a sample that is not finite counts as 0.
    [[nodiscard]] std::array<float, 2> process(float left, float right) noexcept;

    // Gain 1, hold counter and program level 0.
    void reset() noexcept;

    [[nodiscard]] double gain() const noexcept { return gain_; }
    [[nodiscard]] float ceiling() const noexcept { return ceiling_; }
    [[nodiscard]] float sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] float fast_coefficient() const noexcept { return fast_; }
    [[nodiscard]] float slow_coefficient() const noexcept { return slow_; }
    [[nodiscard]] std::uint32_t hold_frames() const noexcept { return hold_frames_; }
    [[nodiscard]] std::uint32_t hold_counter() const noexcept { return hold_counter_; }
    [[nodiscard]] float program_level() const noexcept { return program_level_; }

private:
    void set_release(float release_ms) noexcept;

    float sample_rate_;
    float ceiling_ = 0.95F;
    float fast_ = 1.0F;
    float slow_ = 1.0F;
    std::uint32_t hold_frames_ = 0;
    std::uint32_t hold_counter_ = 0;
    float program_share_ = 0.0F;
    float program_coefficient_ = 1.0F;
    float program_level_ = 0.0F;
    double gain_ = 1.0;
};

} // namespace fx_core
