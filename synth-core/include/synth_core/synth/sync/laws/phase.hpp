// The phase law of the hard-, reverse- and soft-synced oscillators: a
// master (the sync clock) and a follower (the audible oscillator), each a
// scaled phase accumulator, stepped once per output sample. The step says
// whether the follower was synchronised within the sample and describes its
// path as at most two straight segments split at the synchronisation time,
// which the wave law then integrates.
//
// Step (`advance_phase_law`), all in binary64:
//   1. a target that is not finite is 0, then reduced into [0, 1); a
//      strength that is not finite is 1;
//   2. both frequencies: 440 Hz when not finite, then clamped to
//      ±0.45 × the sample rate;
//   3. the master advances one sample;
//   4. the sync time τ: an internal event takes the master's wrap in this
//      sample, an external one its time when finite and within [0, 1];
//      without τ, in free mode, and in soft mode at strength 0 the motion is
//      free;
//   5. free: the follower advances one sample at its signed frequency;
//   6. split: the follower advances to τ, jumps (hard: to the target,
//      direction +1; reverse: stays, direction negated; soft: pulled by the
//      strength along the shorter way round towards the target), then
//      advances the rest of the sample at its new signed frequency.
#pragma once

#include <synth_core/synth/sync/laws/scaled_phase_accumulator.hpp>

#include <array>
#include <cstdint>

namespace synth_core::sync {

// 0 free (never synchronised), 1 hard, 2 reverse, 3 soft.
enum class SyncMode : std::uint8_t {
    Free = 0,
    Hard = 1,
    Reverse = 2,
    Soft = 3,
};

inline constexpr std::uint8_t most_sync_mode = 3;

// What may synchronise the follower in one sample.
struct SyncEvent {
    enum class Kind : std::uint8_t {
        None = 0,
        External = 1, // at `time`, in samples from the start of the sample
        Internal = 2, // at the master's own wrap
    };
    Kind kind = Kind::None;
    double time = 0.0;

    friend bool operator==(const SyncEvent&, const SyncEvent&) = default;
};

// A straight piece of the follower's path within one sample: times in
// [0, 1] (0 the previous output instant, 1 this one), the phase at the
// begin time and the signed increment per sample.
struct MotionSegment {
    double begin = 0.0;
    double end = 0.0;
    double phase = 0.0;
    double increment = 0.0;

    friend bool operator==(const MotionSegment&, const MotionSegment&) = default;
};

// One step of the phase law.
struct PhaseMotion {
    bool master_wrapped = false;
    double master_wrap_time = 0.0;         // meaningful only when wrapped
    std::int8_t master_wrap_direction = 0; // +1 upward, −1 downward
    bool synced = false;
    double sync_time = 0.0;        // τ; 0 when not synced
    double phase_at_sync = 0.0;    // the follower's phase reached at τ
    double phase_after_sync = 0.0; // right after the jump; 0 when not synced
    std::int8_t direction_before = 1;
    std::int8_t direction_after = 1;
    double master_phase_start = 0.0;
    double master_phase_end = 0.0;
    double follower_phase_start = 0.0;
    double follower_phase_end = 0.0;
    std::array<MotionSegment, 2> segments{};
    std::uint64_t segment_count = 1; // 1 free, 2 split at τ
    std::int8_t final_direction = 1;

    friend bool operator==(const PhaseMotion&, const PhaseMotion&) = default;
};

// The phases of one synced node: phase × rate in double-double for the
// master and the follower, the node's sample rate and the follower's
// direction.
struct SyncAccumulators {
    // Rates as the nodes clamp them: 48000 when not finite, else within
    // 8000 … 1,536,000 Hz.
    static constexpr float lowest_rate = 8000.0f;
    static constexpr float highest_rate = 1'536'000.0f;
    static constexpr float default_rate = 48000.0f;
    // The largest share of the sample rate either frequency reaches.
    static constexpr double frequency_limit = 0.45;
    // What a frequency that is not finite plays.
    static constexpr double default_frequency = 440.0;

    // Both phases 0 at `sample_rate` (clamped as above), direction +1.
    explicit SyncAccumulators(float sample_rate) noexcept;

    // The node's sample rate after the clamp.
    [[nodiscard]] static float clamped_rate(float sample_rate) noexcept;

    // Both phases (not finite: 0; reduced modulo 1, a negative one wrapped
    // up) and the direction +1. The owner clears its filter state with it.
    void set_phases(double master_phase, double follower_phase) noexcept;

    ScaledPhaseAccumulator master;
    ScaledPhaseAccumulator follower;
    float sample_rate;
    std::int8_t direction = 1;

    friend bool operator==(const SyncAccumulators&, const SyncAccumulators&) = default;
};

// One sample of the phase law on `accumulators` (steps above).
[[nodiscard]] PhaseMotion advance_phase_law(SyncAccumulators& accumulators, double target,
                                            double strength, SyncMode mode, SyncEvent event,
                                            double master_frequency,
                                            double follower_frequency) noexcept;

// x reduced into [0, 1): fmod, plus 1 when negative, 0 when that reaches 1.
[[nodiscard]] double wrap_unit(double x) noexcept;

} // namespace synth_core::sync
