// The engine's rate law: the strings' clamp, rounded to a whole rate.
#include <synth_core/synth/common/sample_rate_law.hpp>

#include "synth/common/rate_clamp.hpp"

#include <cmath>

namespace synth_core {

float sanitize_engine_sample_rate(float rate) noexcept {
    return std::round(detail::sanitized_sample_rate(rate));
}

float sanitize_node_sample_rate(float rate) noexcept {
    return std::isfinite(rate)
               ? detail::limit(rate, lowest_engine_sample_rate, highest_node_sample_rate)
               : default_engine_sample_rate;
}

} // namespace synth_core
