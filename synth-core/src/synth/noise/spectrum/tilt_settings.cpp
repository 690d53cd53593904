// The sanitizing of noise tilt settings and the noise sample-rate law.
#include <synth_core/synth/noise/spectrum/tilt_settings.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>

namespace synth_core {
namespace {

// Brings sample rates and tilt settings into the ranges the noise filters rely on: finite values
// are clamped and non-finite ones replaced by defaults. The rate has to be sanitized first, since
// the upper frequency bound derives from it.
constexpr double lowest_rate = 8000.0;
constexpr double highest_rate = 1536000.0;
constexpr double default_rate = 48000.0;

// The floor of 1 Hz keeps the logarithms and divisions by frequency defined. The clamp itself
// needs a bound of at least 1.
float bounded(float value, float fallback, float bound) noexcept {
    return std::isfinite(value) ? std::clamp(value, 1.0f, bound) : fallback;
}

} // namespace

double noise_sample_rate(float sample_rate) noexcept {
    return std::isfinite(sample_rate)
               ? std::clamp(static_cast<double>(sample_rate), lowest_rate, highest_rate)
               : default_rate;
}

NoiseTiltSettings NoiseTiltSettings::sanitized(double sample_rate) const noexcept {
    // Staying at 0.45 of the rate keeps the warping tangent short of its pole at half the rate. At
    // 8000 Hz the bound is at most 3600 Hz.
    const auto bound = static_cast<float>(
        std::min(0.45 * sample_rate, static_cast<double>(highest_noise_frequency)));
    LUTMORA_INVARIANT(bound >= 1.0f, "a noise spectrum's upper bound is at least 1 Hz");
    NoiseTiltSettings out;
    out.tilt = std::isfinite(tilt) ? std::clamp(tilt, -steepest_noise_tilt, steepest_noise_tilt)
                                   : pink_noise_tilt;
    const float first = bounded(low, std::min(bound, 20.0f), bound);
    const float second = bounded(high, bound, bound);
    // Edges given in reverse are swapped, not rejected: with a bound above both, low 300 and high
    // 100 become 100 and 300.
    out.low = std::min(first, second);
    out.high = std::max(first, second);
    out.pivot = bounded(pivot, std::min(bound, 1000.0f), bound);
    return out;
}

} // namespace synth_core
