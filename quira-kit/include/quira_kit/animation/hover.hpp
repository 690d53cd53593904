// Hover smoothing: a hover amount that eases toward 1 while hovered (rate 18
// per second) and toward 0 otherwise (rate 13), from time, not frame count.
//
// value = previous + (target - previous) * (1 - exp(-rate * dt)), with dt
// the time since the last step limited to 0..0.08 s, so a long pause counts
// as at most 0.08 s of motion; within 0.004 of the target it becomes the
// target exactly, so a settled hover stops asking for frames. The first step
// under an id returns the target.
#pragma once

#include <quira_kit/host/id.hpp>
#include <quira_kit/host/memory.hpp>

namespace quira_kit {

class Host;

struct HoverTrack {
    double time = 0.0; // input time of the last step
    float value = 0.0f;
};

inline constexpr double hover_step_limit_s = 0.08;
inline constexpr float hover_snap = 0.004f;
inline constexpr float hover_rise_rate = 18.0f;
inline constexpr float hover_fall_rate = 13.0f;

// One step of the `HoverTrack` under `id` (read and written under one lock).
float smooth_hover(KitMemory& memory, Id id, float target, double now, bool rising);

// A hover amount for the element under `parent` (its track under parent +
// "dk-hover") at the host's input time (not finite or negative: 0), asking
// for another frame while it is 0.004 or more from its target. Under the
// theme's reduced motion it is the target at once and nothing is stored.
float hover_fade(Host& host, Id parent, bool hovered);

} // namespace quira_kit
