// Construction and parameter updates of the two state-variable filters.
#include <filter_core/svf.hpp>

#include "sanitize.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace filter_core {
namespace {

using detail::ParamRange;

// Turns user-facing cutoff, Q, resonance and bell gain into the stored g, k and a1 to a3 of the
// two filters. Each setter sanitises its arguments, converts them to a cutoff and a damping k, and
// hands both to retune, which recomputes only what changed. The constructors fix the sample rate
// first, because every later frequency limit and tangent depends on it.
template <typename T>
constexpr T default_cutoff_hz = T{1000};
template <typename T>
constexpr ParamRange<T> q_range{T{1}, T{0.25}, T{32}};
constexpr ParamRange<float> resonance_range{0.0f, 0.0f, 1.0f};
constexpr ParamRange<double> bell_gain_db{0.0, -48.0, 48.0};
constexpr float resonance_damping_span = 1.9f; // k = 2 - 1.9 x resonance

double widened_rate(float rate) noexcept {
    // This test has to come first: std::max would return a NaN or positive infinite rate
    // unchanged.
    if (!std::isfinite(rate)) {
        return svf_default_sample_rate;
    }
    return std::max(rate, svf_minimum_sample_rate);
}

// a1 = 1/((k + g) g + 1), a2 = a1 g, a3 = a2 g from the stored g and k.
template <typename Filter>
void derive_coefficients(Filter& f) noexcept {
    // With g and k positive the denominator stays above 1, so the division cannot fail. The order
    // matters, as a2 needs a1 and a3 needs a2.
    f.a1 = 1 / ((f.k + f.g) * f.g + 1);
    f.a2 = f.a1 * f.g;
    f.a3 = f.a2 * f.g;
}

// The prewarping tangent, pi in the filter's own precision.
template <typename T>
T prewarp(T cutoff, T sample_rate) noexcept {
    // The cutoff is at most 0.45 of the rate, so the angle stays below 0.45 pi and short of the
    // tangent's pole at pi / 2.
    return std::tan(cutoff * std::numbers::pi_v<T> / sample_rate);
}

// Stores a sanitised cutoff and damping: nothing when both are unchanged; the
// tangent only for a new cutoff.
template <typename Filter, typename T>
void retune(Filter& f, T cutoff, T damping) noexcept {
    // Exact comparison is enough here: callers pass sanitised values, so repeating a request
    // yields the same bits and no NaN reaches the test.
    if (cutoff == f.cutoff_hz && damping == f.k) {
        return;
    }
    if (cutoff != f.cutoff_hz) {
        f.cutoff_hz = cutoff;
        f.g = prewarp(cutoff, f.sample_rate);
    }
    f.k = damping;
    // Needed even when only the damping moved, since a1 depends on k and a2 and a3 follow from a1.
    derive_coefficients(f);
}

template <typename Filter, typename T>
void initialise(Filter& f, T damping) noexcept {
    // Writes every field without comparing with stored values as retune does; the cap keeps the
    // default cutoff inside the range that sanitize_frequency enforces later.
    f.cutoff_hz = std::min(T{0.45} * f.sample_rate, default_cutoff_hz<T>);
    f.k = damping;
    f.g = prewarp(f.cutoff_hz, f.sample_rate);
    derive_coefficients(f);
}

} // namespace

Svf::Svf(float rate) noexcept : sample_rate(widened_rate(rate)) {
    // A damping of 1 is a Q of 1, the same as the Q fallback.
    initialise(*this, 1.0);
}

void Svf::set_cutoff_q(double cutoff, double q) noexcept {
    const double next_cutoff =
        detail::sanitize_frequency(cutoff, default_cutoff_hz<double>, sample_rate);
    retune(*this, next_cutoff, 1.0 / detail::sanitize(q, q_range<double>));
}

void Svf::set_cutoff_q_f32(float cutoff, float q) noexcept {
    // The Q bounds are exact in both precisions, so this tunes exactly as set_cutoff_q does for
    // the same values widened to double.
    const float clamped_q = detail::sanitize(q, q_range<float>);
    const double next_cutoff = detail::sanitize_frequency(static_cast<double>(cutoff),
                                                          default_cutoff_hz<double>, sample_rate);
    retune(*this, next_cutoff, 1.0 / static_cast<double>(clamped_q));
}

double Svf::set_cutoff_q_gain(double cutoff, double q, double gain_db) noexcept {
    const double next_cutoff =
        detail::sanitize_frequency(cutoff, default_cutoff_hz<double>, sample_rate);
    const double quality = detail::sanitize(q, q_range<double>);
    // The factor 0.025 is 1/40, which makes a the square root of the linear gain. For 12 dB, a is
    // about 1.995 and the returned a * a - 1 about 2.981; 0 dB returns 0 and a cut returns a
    // negative number.
    const double a = std::pow(10.0, detail::sanitize(gain_db, bell_gain_db) * 0.025);
    retune(*this, next_cutoff, 1.0 / (quality * a));
    return a * a - 1.0;
}

Svf32::Svf32(float rate) noexcept : sample_rate(static_cast<float>(widened_rate(rate))) {
    // A damping of 2 equals a resonance of 0, the fallback in resonance_range.
    initialise(*this, 2.0f);
}

void Svf32::set_cutoff_resonance(float cutoff, float resonance) noexcept {
    const float next_cutoff =
        detail::sanitize_frequency(cutoff, default_cutoff_hz<float>, sample_rate);
    const float r = detail::sanitize(resonance, resonance_range);
    // Resonance 0 gives k = 2, 0.5 gives 1.05 and 1 gives 0.1, so the damping stays positive over
    // the whole range.
    retune(*this, next_cutoff, 2.0f - resonance_damping_span * r);
}

void Svf32::set_cutoff_q(float cutoff, float q) noexcept {
    const float next_cutoff =
        detail::sanitize_frequency(cutoff, default_cutoff_hz<float>, sample_rate);
    retune(*this, next_cutoff, 1.0f / detail::sanitize(q, q_range<float>));
}

} // namespace filter_core
