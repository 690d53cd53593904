// The curve ramp's coefficients.
#include <synth_core/synth/envelope/curve_ramp.hpp>

#include <cmath>

namespace synth_core {

// Derives a ramp's two per-frame coefficients from its length and curvature; zero frames count as
// one, so nothing divides by zero.
std::pair<double, double> CurveRamp::coefficients(std::uint64_t frames, float curvature) noexcept {
    const auto n = static_cast<double>(frames > 0 ? frames : 1);
    // Handled apart, since the general form below would give 0 / 0.
    if (curvature == 0.0f) {
        return {0.0, 1.0 / n};
    }
    const auto c = static_cast<double>(curvature);
    const double d = std::expm1(c / n);
    return {d, d / std::expm1(c)};
}

CurveRamp CurveRamp::make(std::uint64_t frames, double start, double end,
                          float curvature) noexcept {
    const auto [d, e] = coefficients(frames, curvature);
    return CurveRamp{start, end, 0.0, 0.0, d, e};
}

} // namespace synth_core
