// Transitions: a value that moves toward a target over a fixed duration
// with an easing curve, its state kept per id, sampled from the input time.
// The caller passes the target every frame and gets the current value; a
// new target in mid-flight continues from where the value is.
#pragma once

#include <quira_kit/host/host.hpp>
#include <quira_kit/host/id.hpp>
#include <quira_kit/host/memory.hpp>

#include <cstdint>

namespace quira_kit {

enum class Easing : std::uint8_t {
    Linear = 0,       // t
    EaseOutCubic = 1, // 1 - (1 - t)^3
    Smoothstep = 2,   // t^2 (3 - 2t)
};

// A stored easing byte: 0 and 1 name their curves, any other value is
// Smoothstep.
[[nodiscard]] Easing easing_from_byte(std::uint8_t byte) noexcept;

// The eased progress of t limited to 0..1; a t that is not finite counts as 0.
[[nodiscard]] float ease(Easing easing, float t) noexcept;

struct TransitionSample {
    float value = 0.0f;
    bool animating = false;
};

// One leg of a transition.
struct TransitionState {
    double start = 0.0;
    float from = 0.0f;
    float to = 0.0f;
    float duration = 0.0f; // seconds for a full leg
    Easing easing = Easing::Linear;
    bool distance_scaled = false; // the leg lasts duration * min(|to - from|, 1)

    // The leg at `now`: moving while its progress is below 0.99999997, the
    // target afterwards (and at once when to = from or the length is 0).
    [[nodiscard]] TransitionSample sample(double now) const noexcept;
};

// Updates the `TransitionState` under `id` for this frame and samples it, in
// one memory access. A first call, a duration of 0, `instant`, or a stored
// start after `now` (time went backwards) jumps to the target; a changed
// target, duration, easing or flag starts a new leg from the current value;
// otherwise the leg goes on. Inputs that are not finite are made safe first:
// target and time become 0, a duration that is not finite or negative 0.
TransitionSample update_transition(KitMemory& memory, Id id, float target, double now,
                                   float duration, Easing easing, bool distance_scaled,
                                   bool instant);

// The transition of `source`'s widget (its state under `source` +
// "quira-transition") at the host's input time, asking the host for another
// frame while it moves. Widgets pass their theme's reduced-motion flag as
// `instant`.
TransitionSample transition_value(Host& host, Easing easing, Id source, bool instant,
                                  bool distance_scaled, float duration, float target);

// The same transition's value alone, as the kit's widgets take it: buttons,
// menu items, toggles and icon buttons pass EaseOutCubic with distance
// scaling; a progress fill Linear without.
[[nodiscard]] inline float animate_transition(Host& host, Id widget, Easing easing, bool instant,
                                              bool distance_scaled, float duration, float target) {
    return transition_value(host, easing, widget, instant, distance_scaled, duration, target).value;
}

} // namespace quira_kit
