// The physical and bilinear section geometries of a noise cascade.
#include <synth_core/synth/noise/spectrum/geometry.hpp>

#include <base_core/invariant.hpp>

#include <cmath>
#include <numbers>

namespace synth_core {
namespace {

// Band middles from `lowest` upwards, `log_step` apart in natural log.
SpectrumGeometry spaced(std::size_t n, double lowest, double log_step) noexcept {
    LUTMORA_INVARIANT(n >= 1 && n <= most_noise_sections, "a noise cascade holds 1 to 32 sections");
    SpectrumGeometry geometry;
    geometry.log_step = log_step;
    // Equal steps in the logarithm are equal factors in frequency, so one exponential serves the
    // whole loop.
    const double ratio = std::exp(log_step);
    // Half a step up from the lower edge is the middle of the first band. With a single section
    // this is the geometric mean of the two edges.
    double frequency = lowest * std::exp(log_step / 2.0);
    for (std::size_t i = 0; i < n; ++i) {
        geometry.frequencies[i] = frequency;
        frequency *= ratio;
    }
    return geometry;
}

} // namespace

SpectrumGeometry SpectrumGeometry::physical(std::size_t n,
                                            const NoiseTiltSettings& settings) noexcept {
    // The cascade reaches five octaves past each edge. Edges of 20 and 20000 Hz give 0.625 to
    // 640000 Hz; even equal edges leave a span of ln 1024, so the step stays positive.
    const double lo = static_cast<double>(settings.low) / 32.0;
    const double span = std::log(32.0 * static_cast<double>(settings.high) / lo);
    return spaced(n, lo, span / static_cast<double>(n));
}

SpectrumGeometry SpectrumGeometry::bilinear(std::size_t n, const NoiseTiltSettings& settings,
                                            double sample_rate) noexcept {
    // The tangent needs hz below half the sample rate; sanitized settings stop at 0.45 of it.
    const auto prewarped = [sample_rate](float hz) {
        return 2.0 * sample_rate *
               std::tan(std::numbers::pi * static_cast<double>(hz) / sample_rate);
    };
    // Here the margin is four octaves on each side, applied after the warping.
    const double lo = prewarped(settings.low) / 16.0;
    const double hi = prewarped(settings.high) * 16.0;
    return spaced(n, lo, std::log(hi / lo) / static_cast<double>(n));
}

} // namespace synth_core
