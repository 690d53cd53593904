// Hover smoothing steps.
#include <quira_kit/animation/hover.hpp>

#include <algorithm>
#include <cmath>

namespace quira_kit {

float smooth_hover(KitMemory& memory, Id id, float target, double now, bool rising) {
    return memory.update<HoverTrack>(id, [&](std::optional<HoverTrack>& track) {
        const HoverTrack previous = track.value_or(HoverTrack{now, target});
        const double dt = std::clamp(now - previous.time, 0.0, hover_step_limit_s);
        const float rate = rising ? hover_rise_rate : hover_fall_rate;
        const float k = std::exp(-rate * static_cast<float>(dt));
        float value = previous.value + (target - previous.value) * (1.0f - k);
        if (std::fabs(target - value) < hover_snap) {
            value = target;
        }
        track = HoverTrack{now, value};
        return value;
    });
}

} // namespace quira_kit
