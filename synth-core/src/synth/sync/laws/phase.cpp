// The sync oscillators' phase law: the master's step, the choice of the
// sync time and the follower's free or split motion.
#include <synth_core/synth/sync/laws/phase.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>

namespace synth_core::sync {
namespace phase_law_detail {

// Steps a master and a follower phase by one unit of time and records the follower's path as one
// or two straight segments. The master advances first, because an internal event takes its sync
// time τ from the master's wrap, while an external event brings its own. Without a usable time the
// follower runs the whole step; otherwise it runs to τ, jumps or turns there, and runs the
// remaining 1 − τ. The direction stored in SyncAccumulators outlives the call, so a reversal also
// governs the steps that follow.
[[nodiscard]] double clamped_frequency(double frequency, double limit) noexcept {
    const double finite =
        std::isfinite(frequency) ? frequency : SyncAccumulators::default_frequency;
    return std::clamp(finite, -limit, limit);
}

// The phase the follower jumps to at τ (hard and soft; reverse stays).
[[nodiscard]] double soft_pull(double phase_at_sync, double target, double strength) noexcept {
    // Full strength returns the target itself, so no rounding creeps in from adding the distance
    // back.
    if (strength == 1.0) {
        return target;
    }
    // The shortest signed circular distance, in (−0.5, 0.5].
    double distance = std::fmod(target - phase_at_sync, 1.0);
    if (distance < 0.0) {
        distance += 1.0;
    }
    // Distances above half a cycle go the other way round. From 0.9 to 0.2 the remainder −0.7
    // becomes 0.3, so strength 0.5 gives 1.05, which wraps to 0.05.
    if (distance > 0.5) {
        distance -= 1.0;
    }
    const double pulled = phase_at_sync + strength * distance;
    return wrap_unit(std::isfinite(pulled) ? pulled : 0.0);
}

} // namespace phase_law_detail

using namespace phase_law_detail;

double wrap_unit(double x) noexcept {
    double r = std::fmod(x, 1.0);
    if (r < 0.0) {
        r += 1.0;
    }
    // A tiny negative x such as −1e-20 becomes exactly 1.0 when 1 is added, so it is folded to 0
    // to keep the result below 1.
    return r >= 1.0 ? 0.0 : r;
}

float SyncAccumulators::clamped_rate(float sample_rate) noexcept {
    // The finite test must come first, since std::clamp would pass a NaN through.
    return std::isfinite(sample_rate) ? std::clamp(sample_rate, lowest_rate, highest_rate)
                                      : default_rate;
}

SyncAccumulators::SyncAccumulators(float rate) noexcept
    : master(static_cast<double>(clamped_rate(rate))),
      follower(static_cast<double>(clamped_rate(rate))), sample_rate(clamped_rate(rate)) {}

void SyncAccumulators::set_phases(double master_phase, double follower_phase) noexcept {
    master.set(master_phase);
    follower.set(follower_phase);
    // New phases also cancel an earlier reversal.
    direction = 1;
}

PhaseMotion advance_phase_law(SyncAccumulators& accumulators, double target, double strength,
                              SyncMode mode, SyncEvent event, double master_frequency,
                              double follower_frequency) noexcept {
    // 1. The target within [0, 1), the strength.
    const double sync_target = wrap_unit(std::isfinite(target) ? target : 0.0);
    // A strength that is not finite counts as a full pull.
    const double pull = std::clamp(std::isfinite(strength) ? strength : 1.0, 0.0, 1.0);
    // 2. The frequencies.
    const double rate = accumulators.follower.rate();
    const double limit =
        SyncAccumulators::frequency_limit * static_cast<double>(accumulators.sample_rate);
    const double master_hz = clamped_frequency(master_frequency, limit);
    const double follower_hz = clamped_frequency(follower_frequency, limit);

    PhaseMotion motion;
    motion.follower_phase_start = accumulators.follower.phase();
    // 3. The master.
    const ScaledAdvance master = accumulators.master.advance(master_hz, 1.0);
    motion.master_wrapped = master.wrapped;
    motion.master_wrap_time = master.wrapped ? master.wrap_time : 0.0;
    motion.master_wrap_direction = master.direction;
    motion.master_phase_start = master.phase_before;
    motion.master_phase_end = master.phase_after;

    // 4. The sync time.
    bool has_time = false;
    double tau = 0.0;
    // An internal event counts only in a step where the master wrapped; an external time outside
    // [0, 1] is ignored and the motion stays free.
    if (event.kind == SyncEvent::Kind::Internal && master.wrapped) {
        has_time = true;
        tau = master.wrap_time;
    } else if (event.kind == SyncEvent::Kind::External && std::isfinite(event.time) &&
               event.time >= 0.0 && event.time <= 1.0) {
        has_time = true;
        tau = event.time;
    }
    // A soft sync with no pull would land where it started, so it is kept as one segment.
    const bool free =
        !has_time || mode == SyncMode::Free || (mode == SyncMode::Soft && pull == 0.0);

    const std::int8_t before = accumulators.direction;
    const double signed_before = static_cast<double>(before);
    motion.direction_before = before;
    // Written for the whole step in the old direction; a split later only shortens its end to τ.
    motion.segments[0] =
        MotionSegment{0.0, 1.0, motion.follower_phase_start, follower_hz / rate * signed_before};
    if (free) {
        // 5. Free motion.
        (void)accumulators.follower.advance(follower_hz * signed_before, 1.0);
        motion.segment_count = 1;
    } else {
        // 6. Split at τ.
        LUTMORA_INVARIANT(mode != SyncMode::Free,
                          "internal error: entered unreachable code: free motion does not split");
        (void)accumulators.follower.advance(follower_hz * signed_before, tau);
        const double reached = accumulators.follower.phase();
        double after = reached;
        std::int8_t direction = before;
        switch (mode) {
        case SyncMode::Hard:
            after = sync_target;
            // A hard sync also ends a reversal left by an earlier step.
            direction = 1;
            break;
        case SyncMode::Reverse:
            // The phase stays and only the sign flips, so a second reverse sync restores forward
            // motion.
            direction = static_cast<std::int8_t>(-before);
            break;
        case SyncMode::Soft:
            after = soft_pull(reached, sync_target, pull);
            break;
        case SyncMode::Free:
            break;
        }
        if (mode != SyncMode::Reverse) {
            accumulators.follower.set(after);
        }
        accumulators.direction = direction;
        const double signed_after = static_cast<double>(direction);
        (void)accumulators.follower.advance(follower_hz * signed_after, 1.0 - tau);
        motion.synced = true;
        motion.sync_time = tau;
        motion.phase_at_sync = reached;
        motion.phase_after_sync = after;
        // With τ = 0.25 the segments cover [0, 0.25] and [0.25, 1]; τ = 0 or 1 leaves one of them
        // empty.
        motion.segments[0].end = tau;
        motion.segments[1] = MotionSegment{tau, 1.0, after, follower_hz / rate * signed_after};
        motion.segment_count = 2;
    }
    // 7. The follower's phases either side of the whole step.
    motion.direction_after = accumulators.direction;
    motion.final_direction = accumulators.direction;
    motion.follower_phase_end = accumulators.follower.phase();
    return motion;
}

} // namespace synth_core::sync
