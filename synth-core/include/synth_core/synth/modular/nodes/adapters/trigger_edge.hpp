// The trigger inputs of the sequencing nodes: Schmitt detectors on inputs
// that may be absent, and the byte a choice control reads as.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace synth_core::modular {

// One frame of a detector with its band [low, high]: an absent input or one
// that is not finite sets the level low with no edge; a low level rises (an
// edge, true) at `high` or more, a high level falls below `low`.
[[nodiscard]] inline bool trigger_edge(bool& level, std::optional<float> value, float low,
                                       float high) noexcept {
    if (!value || !std::isfinite(*value)) {
        level = false;
        return false;
    }
    if (level) {
        level = !(*value < low);
        return false;
    }
    level = *value >= high;
    return level;
}

// A choice control's byte: the value clamped to 0 … 255 and truncated, NaN
// giving 0.
[[nodiscard]] inline std::uint8_t choice_byte(float value) noexcept {
    return std::isnan(value) ? 0 : static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f));
}

} // namespace synth_core::modular
