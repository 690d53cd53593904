// Kaiser-windowed sinc taps and the two oversampling designs.
#include <fx_core/oversample/kaiser_sinc.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>

namespace fx_core::oversample {
namespace {

// Computes filter taps as a sinc shaped by a Kaiser window, for a half-band filter and for an FIR
// of chosen length. Every tap goes through windowed_sinc, which takes the window from the Bessel
// series in kaiser_i0 and divides it by a normalisation. The design functions only choose offsets,
// cutoff and beta.
constexpr float pi = 3.1415927F;
constexpr double series_tolerance = 1e-12;
constexpr int series_terms = 23;

constexpr float halfband_cutoff = 0.5F;
constexpr float halfband_beta = 8.0F;
constexpr float halfband_centre = 23.0F;

constexpr float fir_cutoff = 0.435F;
constexpr float fir_beta = 7.0F;

} // namespace

double kaiser_i0(double half_argument) noexcept {
    double sum = 1.0;
    double term = 1.0;
    for (int j = 1; j <= series_terms; ++j) {
        // Term j is (half_argument^j / j!) squared, built from the term before: for 4.0 they run
        // 1, 16, 64, 113.8.
        const double ratio = half_argument / static_cast<double>(j);
        term *= ratio * ratio;
        sum += term;
        if (term < series_tolerance * sum) {
            break;
        }
    }
    return sum;
}

namespace {

float windowed_sinc(float t, float centre, float cutoff, float beta, float normalisation) noexcept {
    // At t = 0 the quotient would be 0/0, so its limit, the cutoff, is used.
    const float sinc = t == 0.0F ? cutoff : std::sin(cutoff * pi * t) / (pi * t);
    const float ratio = t / centre;
    // Beyond the centre distance the difference is negative and its root NaN; the clamp holds the
    // window at I0(0) = 1.
    const float u = std::max(1.0F - ratio * ratio, 0.0F);
    const auto window =
        static_cast<float>(kaiser_i0(static_cast<double>(beta * std::sqrt(u)) / 2.0));
    return sinc * window / normalisation;
}

} // namespace

float kaiser_sinc_tap(float t, float centre, float cutoff, float beta) noexcept {
    const auto normalisation = static_cast<float>(kaiser_i0(static_cast<double>(beta) / 2.0));
    return windowed_sinc(t, centre, cutoff, beta, normalisation);
}

// The caller supplies the normalisation, so the series is not summed again for it per tap;
// I0(3.5), half of fir_beta, gives kaiser_sinc_tap's values.
std::vector<float> kaiser_sinc_taps(std::size_t count, float centre, float normalisation) {
    std::vector<float> taps;
    taps.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        taps.push_back(windowed_sinc(static_cast<float>(k) - centre, centre, fir_cutoff, fir_beta,
                                     normalisation));
    }
    return taps;
}

HalfbandCoefficients design_halfband_fir() noexcept {
    HalfbandCoefficients c{};
    for (std::size_t j = 0; j < c.size(); ++j) {
        // The odd offsets -23, -21 ... 23.
        const float e = static_cast<float>(2 * j) - halfband_centre;
        // At cutoff 0.5 the even offsets are zero except the centre, 0.5, which the rate stages
        // apply on their own.
        c[j] = kaiser_sinc_tap(e, halfband_centre, halfband_cutoff, halfband_beta);
    }
    return c;
}

FirCoefficients::FirCoefficients(std::size_t count) noexcept : count_(count) {
    LUTMORA_INVARIANT(count <= max_fir_taps, "an oversampling filter has at most 128 taps");
    const auto centre = static_cast<float>(fir_centre);
    for (std::size_t n = 0; n < count; ++n) {
        // The centre does not depend on count, so a smaller count cuts the same curve short.
        taps_[n] = kaiser_sinc_tap(static_cast<float>(n) - centre, centre, fir_cutoff, fir_beta);
    }
}

} // namespace fx_core::oversample
