// The downward gain computer of the dynamics kinds: a detector level in, a
// smoothed gain reduction in dB out.
//
// With the level L in dB, the threshold T, the slope M = 1/ratio - 1 and
// the knee width K, the static curve is
//     over = L - T
//     target = M (over + K/2)^2 / (2K)   for |over| < K/2 (the soft knee)
//            = M over                    for over >= K/2
//            = 0                         below the knee,
// a quadratic that meets both straight pieces with equal slope, so the
// ratio sets in over K dB instead of at a corner. A reduction cap C holds
// the target at -C or above. The smoothed reduction follows the target by
// one pole, with the attack coefficient while the reduction grows; when it
// stops growing it is held unchanged for the hold length, then released by
// the release coefficient, slowed towards the slow-release one (four times
// the release time) by the program state: a 120 ms follower of how deep
// the reduction has been, full at 12 dB. So a brief peak recovers fast and
// a long, deep compression recovers slowly, without pumping.
//
// One computer serves one detector channel. Binary32; nothing fails: a
// setting that is not finite takes its default, a level that is not finite
// reads as -120 dB.
#pragma once

#include <cstdint>

namespace fx_core {

// The six settings of a gain computer. `sanitized` replaces each
// non-finite value by its default and clamps it: threshold -120 ..= 0 dB,
// ratio 1 ..= 100, attack 0.01 ..= 1000 ms, release 1 ..= 5000 ms, knee
// 0 ..= 48 dB, makeup -24 ..= 48 dB.
struct GainSettings {
    float threshold_db = -20.0F;
    float ratio = 4.0F;
    float attack_ms = 10.0F;
    float release_ms = 120.0F;
    float knee_db = 6.0F;
    float makeup_db = 0.0F;

    [[nodiscard]] GainSettings sanitized() const noexcept;

    friend bool operator==(const GainSettings&, const GainSettings&) = default;
};

// The cap, hold and program-release settings of a compressor core, from the
// user's values: the reduction limit (not finite -> 0, 0 ..= 72 dB, 0 = no
// limit), the gain hold (not finite -> 0, 0 ..= 500 ms, turned into
// round(rate x ms x 0.001) frames in binary32, half away from zero,
// saturating) and the program-release share (not finite -> 0, 0 ..= 1).
struct GainHoldSettings {
    float cap_db = 0.0F;
    std::uint64_t hold_frames = 0;
    float program = 0.0F;

    [[nodiscard]] static GainHoldSettings
    configure(float limit_db, float hold_ms, float program_share, float sample_rate) noexcept;

    friend bool operator==(const GainHoldSettings&, const GainHoldSettings&) = default;
};

class GainComputer {
public:
    // The lowest rate the coefficients are derived for.
    static constexpr float lowest_rate = 1000.0F;

    // A computer at rest (reduction, program state and hold counter 0, no
    // cap, hold or program release) with `settings` sanitised and the
    // coefficients derived for max(sample_rate, 1000) (48000 when the rate
    // is not finite).
    GainComputer(const GainSettings& settings, float sample_rate) noexcept;

    // Replaces the six settings in place: sanitised and derived at the
    // stored rate; the reduction, program state and hold counter stay, so a
    // live change does not restart the envelope.
    void configure(const GainSettings& settings) noexcept;

    // The reduction cap in dB (0 = none), the hold length in frames and the
    // program-release amount (0 = off). A running hold counter longer than
    // the new length is lowered to it.
    void set_cap_hold(float cap_db, std::uint64_t hold_frames, float program_amount) noexcept;

    // One frame at detector level `level` (linear, non-negative).
    void step(float level) noexcept;

    // Reduction, program state and hold counter back to 0; settings and
    // coefficients stay.
    void reset() noexcept;

    // Takes `other`'s reduction, program state and hold counter: a channel
    // computer continuing from the linked one when a stereo link loosens.
    void take_running_state(const GainComputer& other) noexcept;

    // The smoothed reduction in dB (0 or negative).
    [[nodiscard]] float reduction_db() const noexcept { return reduction_db_; }
    // The caller's gain is 10^(reduction / 20) x this.
    [[nodiscard]] float makeup_gain() const noexcept { return makeup_gain_; }
    [[nodiscard]] float program_state() const noexcept { return program_state_; }
    [[nodiscard]] std::uint64_t hold_counter() const noexcept { return hold_counter_; }

    [[nodiscard]] const GainSettings& settings() const noexcept { return settings_; }
    [[nodiscard]] float sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] float cap_db() const noexcept { return cap_db_; }
    [[nodiscard]] std::uint64_t hold_frames() const noexcept { return hold_frames_; }
    [[nodiscard]] float program_amount() const noexcept { return program_amount_; }
    [[nodiscard]] float attack_coefficient() const noexcept { return attack_; }
    [[nodiscard]] float release_coefficient() const noexcept { return release_; }
    [[nodiscard]] float slow_release_coefficient() const noexcept { return slow_release_; }
    [[nodiscard]] float program_coefficient() const noexcept { return program_coefficient_; }

    // The static curve: the target reduction in dB for a level in dB, before
    // the cap.
    [[nodiscard]] float target_db(float level_db) const noexcept;

private:
    void derive() noexcept;

    GainSettings settings_;
    float cap_db_ = 0.0F;
    float program_amount_ = 0.0F;
    std::uint64_t hold_frames_ = 0;

    float reduction_db_ = 0.0F;
    float program_state_ = 0.0F;
    std::uint64_t hold_counter_ = 0;

    float sample_rate_;
    float attack_ = 1.0F;
    float release_ = 1.0F;
    float slow_release_ = 1.0F;
    float program_coefficient_ = 1.0F;
    float makeup_gain_ = 1.0F;
    float slope_ = 0.0F; // 1 / ratio - 1
};

} // namespace fx_core
