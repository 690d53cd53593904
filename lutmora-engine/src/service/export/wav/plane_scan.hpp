// What a WAV export checks of every plane of samples before it writes them:
// that all are finite, and the largest magnitude among them.
#pragma once

#include <span>

namespace lutmora_engine::wav::detail {

struct PlaneScan {
    bool finite = true;
    // The largest |sample| (0 for no samples); meaningful only when finite.
    float peak = 0.0f;
};

// Four samples at a time, the width every x86-64 processor tests in one
// step; the peak is the same maximum a sample-by-sample scan gives.
[[nodiscard]] PlaneScan scan_plane(std::span<const float> samples) noexcept;

} // namespace lutmora_engine::wav::detail
