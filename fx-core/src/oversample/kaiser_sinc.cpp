// Kaiser-windowed sinc taps.
#include <fx_core/oversample/kaiser_sinc.hpp>

#include <algorithm>
#include <cmath>

namespace fx_core::oversample {
namespace {

constexpr float cutoff_times_pi = 1.3665929F; // 0.435 pi
constexpr float pi = 3.1415927F;
constexpr float centre_tap = 0.435F;
constexpr double series_tolerance = 1e-12;
constexpr int series_terms = 23;

} // namespace

double kaiser_i0(double half_argument) noexcept {
    double sum = 1.0;
    double term = 1.0;
    for (int j = 1; j <= series_terms; ++j) {
        const double ratio = half_argument / static_cast<double>(j);
        term *= ratio * ratio;
        sum += term;
        if (term < series_tolerance * sum) {
            break;
        }
    }
    return sum;
}

std::vector<float> kaiser_sinc_taps(std::size_t count, float centre, float normalisation) {
    std::vector<float> taps;
    taps.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        const float t = static_cast<float>(k) - centre;
        const float sinc = t == 0.0F ? centre_tap : std::sin(t * cutoff_times_pi) / (t * pi);
        const float ratio = t / centre;
        const float u = std::max(1.0F - ratio * ratio, 0.0F);
        const float y = std::sqrt(u) * 7.0F * 0.5F;
        const auto window = static_cast<float>(kaiser_i0(y));
        taps.push_back(sinc * window / normalisation);
    }
    return taps;
}

} // namespace fx_core::oversample
