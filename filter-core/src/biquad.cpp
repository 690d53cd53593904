// Biquad coefficient designs and the stereo stage's request cache.
#include <filter_core/biquad.hpp>

#include "sanitize.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace filter_core {
namespace {

using detail::ParamRange;

// What the stage accepts; the designs below have wider guards of their own.
constexpr double stage_default_frequency_hz = 1000.0;
constexpr ParamRange<double> stage_gain_db{0.0, -24.0, 24.0};
constexpr ParamRange<double> stage_q{0.707, 0.1, 24.0};

// The design guards: wide enough for any caller, narrow enough that sin, cos
// and the divisions stay finite.
constexpr double design_minimum_rate = 1.0;
constexpr double design_minimum_frequency_ratio = 1e-6;
constexpr double design_minimum_frequency_hz = 1e-4;
constexpr double design_maximum_frequency_ratio = 0.499;
constexpr double design_minimum_q = 1e-4;
constexpr double design_maximum_q = 1e4;
constexpr double design_gain_limit_db = 120.0;
constexpr double two_pi = 6.283185307179586;

// The quantities every design starts from.
struct Prewarped {
    double cos_w;
    double alpha; // sin w / (2Q)
    double a;     // 10^(gain/40)
};

// Applies the design guard; none when an input is not finite (the caller then
// returns the identity).
std::optional<Prewarped> prewarp(double frequency_hz, double gain_db, double q,
                                 double sample_rate) noexcept {
    if (!std::isfinite(sample_rate) || !std::isfinite(frequency_hz) || !std::isfinite(q) ||
        !std::isfinite(gain_db)) {
        return std::nullopt;
    }
    const double rate = std::max(sample_rate, design_minimum_rate);
    const double lowest =
        std::max(design_minimum_frequency_ratio * rate, design_minimum_frequency_hz);
    const double frequency =
        std::clamp(frequency_hz, lowest, design_maximum_frequency_ratio * rate);
    const double quality = std::clamp(q, design_minimum_q, design_maximum_q);
    const double gain = std::clamp(gain_db, -design_gain_limit_db, design_gain_limit_db);
    const double w = two_pi * frequency / rate;
    return Prewarped{std::cos(w), std::sin(w) / (2.0 * quality), std::pow(10.0, gain / 40.0)};
}

BiquadCoefficients normalised(double b0, double b1, double b2, double a0, double a1,
                              double a2) noexcept {
    return BiquadCoefficients{b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

// Both shelves: the high shelf is the low shelf with cos w and the signs of
// b1 and a1 negated (sign = +1 low, -1 high), which reproduces the table
//   low:  b0 = A((A+1) - (A-1)c + 2 sqrt(A) alpha), b1 = 2A((A-1) - (A+1)c), ...
//   high: b0 = A((A+1) + (A-1)c + 2 sqrt(A) alpha), b1 = -2A((A-1) + (A+1)c), ...
// exactly, since negation is exact.
BiquadCoefficients shelf(const Prewarped& p, double sign) noexcept {
    const double a = p.a;
    const double c = sign * p.cos_w;
    const double root = 2.0 * std::sqrt(a) * p.alpha;
    return normalised(
        a * ((a + 1.0) - (a - 1.0) * c + root), sign * (2.0 * a * ((a - 1.0) - (a + 1.0) * c)),
        a * ((a + 1.0) - (a - 1.0) * c - root), (a + 1.0) + (a - 1.0) * c + root,
        sign * (-2.0 * ((a - 1.0) + (a + 1.0) * c)), (a + 1.0) + (a - 1.0) * c - root);
}

BiquadParams sanitised(const BiquadParams& request, double sample_rate) noexcept {
    return BiquadParams{
        detail::sanitize_frequency(request.frequency_hz, stage_default_frequency_hz, sample_rate),
        detail::sanitize(request.gain_db, stage_gain_db),
        detail::sanitize(request.q, stage_q),
        request.kind,
    };
}

} // namespace

namespace biquad {

BiquadCoefficients design_peaking(double frequency_hz, double gain_db, double q,
                                  double sample_rate) noexcept {
    const auto p = prewarp(frequency_hz, gain_db, q, sample_rate);
    if (!p) {
        return BiquadCoefficients{};
    }
    const double minus_two_cos = -2.0 * p->cos_w;
    return normalised(1.0 + p->alpha * p->a, minus_two_cos, 1.0 - p->alpha * p->a,
                      1.0 + p->alpha / p->a, minus_two_cos, 1.0 - p->alpha / p->a);
}

BiquadCoefficients design_low_shelf(double frequency_hz, double gain_db, double q,
                                    double sample_rate) noexcept {
    const auto p = prewarp(frequency_hz, gain_db, q, sample_rate);
    return p ? shelf(*p, 1.0) : BiquadCoefficients{};
}

BiquadCoefficients design_high_shelf(double frequency_hz, double gain_db, double q,
                                     double sample_rate) noexcept {
    const auto p = prewarp(frequency_hz, gain_db, q, sample_rate);
    return p ? shelf(*p, -1.0) : BiquadCoefficients{};
}

BiquadCoefficients design_low_pass(double frequency_hz, double q, double sample_rate) noexcept {
    const auto p = prewarp(frequency_hz, 0.0, q, sample_rate);
    if (!p) {
        return BiquadCoefficients{};
    }
    const double one_minus_cos = 1.0 - p->cos_w;
    return normalised(one_minus_cos / 2.0, one_minus_cos, one_minus_cos / 2.0, 1.0 + p->alpha,
                      -2.0 * p->cos_w, 1.0 - p->alpha);
}

BiquadCoefficients design_high_pass(double frequency_hz, double q, double sample_rate) noexcept {
    const auto p = prewarp(frequency_hz, 0.0, q, sample_rate);
    if (!p) {
        return BiquadCoefficients{};
    }
    const double one_plus_cos = 1.0 + p->cos_w;
    return normalised(one_plus_cos / 2.0, -one_plus_cos, one_plus_cos / 2.0, 1.0 + p->alpha,
                      -2.0 * p->cos_w, 1.0 - p->alpha);
}

BiquadCoefficients design(const BiquadParams& params, double sample_rate) noexcept {
    const double f = params.frequency_hz;
    switch (params.kind) {
    case BiquadKind::Peaking:
        break;
    case BiquadKind::LowShelf:
        return design_low_shelf(f, params.gain_db, params.q, sample_rate);
    case BiquadKind::HighShelf:
        return design_high_shelf(f, params.gain_db, params.q, sample_rate);
    case BiquadKind::LowPass:
        return design_low_pass(f, params.q, sample_rate);
    case BiquadKind::HighPass:
        return design_high_pass(f, params.q, sample_rate);
    }
    // Peaking, and any byte outside the enumeration.
    return design_peaking(f, params.gain_db, params.q, sample_rate);
}

} // namespace biquad

Biquad::Biquad(const BiquadParams& request, float rate) noexcept
    : sample_rate(static_cast<double>(detail::sanitize(rate, biquad_default_sample_rate,
                                                       biquad_minimum_sample_rate,
                                                       biquad_maximum_sample_rate))),
      params(sanitised(request, sample_rate)) {
    coefficients = biquad::design(params, sample_rate);
}

void Biquad::set_params(const BiquadParams& request) noexcept {
    const BiquadParams next = sanitised(request, sample_rate);
    if (next == params) {
        return;
    }
    coefficients = biquad::design(next, sample_rate);
    params = next;
}

bool Biquad::is_all_zero() const noexcept {
    return std::ranges::all_of(channels, [](const BiquadChannel& c) {
        return c.x1 == 0.0 && c.x2 == 0.0 && c.y1 == 0.0 && c.y2 == 0.0;
    });
}

} // namespace filter_core
