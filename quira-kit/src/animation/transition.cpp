// Eased transitions and their per-id state.
#include <quira_kit/animation/transition.hpp>

#include <quira_kit/animation/kit_entries.hpp>

#include <algorithm>
#include <cmath>

namespace quira_kit {
namespace {

// A leg counts as finished from this progress on, so that binary32 rounding
// of the last step cannot leave it moving forever.
constexpr double settled_progress = 0.99999997;

} // namespace

// Bytes other than 0 and 1 become Smoothstep, so no input fails.
Easing easing_from_byte(std::uint8_t byte) noexcept {
    switch (byte) {
    case 0:
        return Easing::Linear;
    case 1:
        return Easing::EaseOutCubic;
    default:
        return Easing::Smoothstep;
    }
}

float ease(Easing easing, float t) noexcept {
    // Clamping would let NaN through, so non-finite input is replaced by 0 first; an infinite t
    // therefore gives the start, not the end.
    const float x = std::isfinite(t) ? std::clamp(t, 0.0f, 1.0f) : 0.0f;
    switch (easing) {
    case Easing::Linear:
        return x;
    case Easing::EaseOutCubic: {
        const float rest = 1.0f - x;
        return 1.0f - rest * rest * rest;
    }
    case Easing::Smoothstep:
        return x * x * (3.0f - 2.0f * x);
    }
    return x;
}

TransitionSample TransitionState::sample(double now) const noexcept {
    float length = duration;
    if (distance_scaled) {
        // With a duration of 0.1, a move from 0.2 to 0.5 takes 0.03, while a distance of 1 or more
        // takes the full 0.1.
        length *= std::min(std::fabs(to - from), 1.0f);
    }
    if (to != from && length != 0.0f) {
        const double progress = std::clamp((now - start) / static_cast<double>(length), 0.0, 1.0);
        if (progress < settled_progress) {
            const float e = ease(easing, static_cast<float>(progress));
            return TransitionSample{to * e + from * (1.0f - e), true};
        }
    }
    return TransitionSample{to, false};
}

TransitionSample update_transition(KitMemory& memory, Id id, float target, double now,
                                   float duration, Easing easing, bool distance_scaled,
                                   bool instant) {
    const float goal = std::isfinite(target) ? target : 0.0f;
    const float length = std::isfinite(duration) && duration > 0.0f ? duration : 0.0f;
    const double time = std::isfinite(now) ? now : 0.0;
    // With from equal to to, this state samples as finished at the goal. It also stands in for a
    // missing entry, so a first call shows its target without moving.
    const TransitionState at_rest{time, goal, goal, length, easing, distance_scaled};

    return memory.update<TransitionState>(id, [&](std::optional<TransitionState>& stored) {
        const TransitionState previous = stored.value_or(at_rest);
        // A stored start later than the present time means the clock went back, and the value
        // snaps to the goal.
        if (length == 0.0f || instant || previous.start > time) {
            stored = at_rest;
        } else if (previous.to != goal || previous.duration != length ||
                   previous.easing != easing || previous.distance_scaled != distance_scaled) {
            // A changed request starts a new leg from the value showing now, which avoids a jump:
            // a linear move from 0 to 1 turned back at half way restarts from 0.5.
            stored = TransitionState{
                time, previous.sample(time).value, goal, length, easing, distance_scaled};
        } else {
            stored = previous;
        }
        return stored->sample(time);
    });
}

TransitionSample transition_value(Host& host, Easing easing, Id source, bool instant,
                                  bool distance_scaled, float duration, float target) {
    const TransitionSample sample =
        update_transition(host.memory(), entry_id(KitEntry::Transition, source), target,
                          host.input_time(), duration, easing, distance_scaled, instant);
    // Repaints are asked for only while the value moves, so a settled transition causes none.
    if (sample.animating) {
        host.request_repaint();
    }
    return sample;
}

} // namespace quira_kit
