// The sample-rate law of the pooled synthesizer models and their voices.
#pragma once

#include <synth_core/synth/common/sample_rate_law.hpp>

#include <algorithm>
#include <cmath>

namespace synth_core::detail {

// Non-finite → 48000, else raised to at least 8000 (no upper cut of its own).
[[nodiscard]] inline float model_sample_rate(float rate) noexcept {
    return std::isfinite(rate) ? std::max(rate, lowest_engine_sample_rate)
                               : default_engine_sample_rate;
}

} // namespace synth_core::detail
