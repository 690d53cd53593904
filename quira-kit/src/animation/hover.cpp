// Hover smoothing steps, and the kit's hover fade over them.
#include <quira_kit/animation/hover.hpp>

#include <quira_kit/animation/kit_entries.hpp>
#include <quira_kit/host/host.hpp>
#include <quira_kit/theme/theme.hpp>

#include <algorithm>
#include <cmath>

namespace quira_kit {

// Eases a remembered value toward its target by exponential decay, so progress follows elapsed
// time rather than the number of frames. An id without a track starts at the target and shows no
// fade.
float smooth_hover(KitMemory& memory, Id id, float target, double now, bool rising) {
    return memory.update<HoverTrack>(id, [&](std::optional<HoverTrack>& track) {
        const HoverTrack previous = track.value_or(HoverTrack{now, target});
        // A clock that went backwards gives a step of 0, and a long pause counts as the step
        // limit.
        const double dt = std::clamp(now - previous.time, 0.0, hover_step_limit_s);
        const float rate = rising ? hover_rise_rate : hover_fall_rate;
        const float k = std::exp(-rate * static_cast<float>(dt));
        // From 0 toward 1 with k at 0.25, the value becomes 0.75.
        float value = previous.value + (target - previous.value) * (1.0f - k);
        // Decay only approaches the target; snapping ends the fade and, with it, the repaint
        // requests in `hover_fade`.
        if (std::fabs(target - value) < hover_snap) {
            value = target;
        }
        track = HoverTrack{now, value};
        return value;
    });
}

float hover_fade(Host& host, Id parent, bool hovered) {
    const float target = hovered ? 1.0f : 0.0f;
    if (Theme::current(host).reduced_motion) {
        return target;
    }
    const double time = host.input_time();
    const double now = std::isfinite(time) && time > 0.0 ? time : 0.0;
    const float value =
        smooth_hover(host.memory(), entry_id(KitEntry::Hover, parent), target, now, hovered);
    if (std::fabs(target - value) >= hover_snap) {
        host.request_repaint();
    }
    return value;
}

} // namespace quira_kit
