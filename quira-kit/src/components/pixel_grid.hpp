// The grid the kit's chrome is laid on: lengths rounded to 1/32 of a point,
// so that edges land on the same sub-pixel positions at every scale.
#pragma once

#include <cmath>

namespace quira_kit {

[[nodiscard]] inline float to_32nds(float value) {
    return std::round(value * 32.0f) / 32.0f;
}

} // namespace quira_kit
