// Stereo second-order filter stage in binary64 with five coefficient designs
// (peaking, low shelf, high shelf, low-pass, high-pass).
//
// Each design is the bilinear transform of a second-order analog prototype
// (for the low-pass H(s) = 1/(s^2 + s/Q + 1)) with the frequency prewarped at
// f, so the centre or corner lands exactly where it was asked; written with
// w = 2*pi*f/rate, alpha = sin(w)/(2Q) and A = 10^(gain/40) the coefficients
// need one sin, one cos and one pow per design. The shelves are parameterised
// by Q as well (not by a shelf slope). Coefficients are normalised so that
// a0 = 1.
//
// The stage caches its last sanitised request and redesigns only when a new
// request differs, so a parameter that has settled costs no sin, cos or pow.
#pragma once

#include <array>
#include <cstdint>

namespace filter_core {

// The band shape. Any byte other than the five below designs a peaking filter.
enum class BiquadKind : std::uint8_t {
    Peaking = 0,
    LowShelf = 1,
    HighShelf = 2,
    LowPass = 3,
    HighPass = 4,
};

// A design request. Gain is ignored by the low-pass and high-pass designs.
struct BiquadParams {
    double frequency_hz = 1000.0;
    double gain_db = 0.0;
    double q = 0.707;
    BiquadKind kind = BiquadKind::Peaking;

    friend bool operator==(const BiquadParams&, const BiquadParams&) = default;
};

// Normalised direct-form coefficients: y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2.
struct BiquadCoefficients {
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;

    friend bool operator==(const BiquadCoefficients&, const BiquadCoefficients&) = default;
};

// One channel's history: the two previous inputs and the two previous outputs.
struct BiquadChannel {
    double x1 = 0.0;
    double x2 = 0.0;
    double y1 = 0.0;
    double y2 = 0.0;
};

// Range of a sample rate handed to a stage; a non-finite rate becomes the
// default.
inline constexpr float biquad_default_sample_rate = 48000.0f;
inline constexpr float biquad_minimum_sample_rate = 8000.0f;
inline constexpr float biquad_maximum_sample_rate = 384000.0f;

// A stereo stage. Its users run the per-sample step themselves on `channels`
// (left, then right) with `coefficients`; writing zeros into `channels`
// silences it.
struct Biquad {
    std::array<BiquadChannel, 2> channels{};
    double sample_rate = 48000.0;
    BiquadCoefficients coefficients{};
    BiquadParams params{}; // the sanitised request of the last design

    // A stage for `params` at `sample_rate`: a non-finite rate becomes 48000,
    // a finite one is clamped to 8000 ... 384000. The request is sanitised as
    // in set_params, designed, and the state cleared.
    Biquad(const BiquadParams& params, float sample_rate) noexcept;

    // Sanitises the request (frequency: non-finite -> 1000, clamped to
    // 20 ... 0.45 x rate; gain: non-finite -> 0, clamped to -24 ... +24 dB;
    // Q: non-finite -> 0.707, clamped to 0.1 ... 24) and redesigns only when
    // the result differs from the cached request. The state is never
    // touched, so a parameter change neither clicks nor resets the filter.
    void set_params(const BiquadParams& request) noexcept;

    // True when all eight state words are exactly zero (-0.0 counts as zero,
    // NaN does not): the filter's tail has died away.
    [[nodiscard]] bool is_all_zero() const noexcept;
};

namespace biquad {

// The coefficient designs. Each has its own guard, independent of the stage's
// sanitising: a non-finite rate, frequency, Q (or gain, where one is taken)
// gives the identity (b0 = 1, all else 0). Otherwise the rate is raised to at
// least 1, the frequency clamped to max(1e-6 x rate, 1e-4) ... 0.499 x rate,
// Q to 1e-4 ... 1e4 and the gain to -120 ... +120 dB.
[[nodiscard]] BiquadCoefficients design_peaking(double frequency_hz, double gain_db, double q,
                                                double sample_rate) noexcept;
[[nodiscard]] BiquadCoefficients design_low_shelf(double frequency_hz, double gain_db, double q,
                                                  double sample_rate) noexcept;
[[nodiscard]] BiquadCoefficients design_high_shelf(double frequency_hz, double gain_db, double q,
                                                   double sample_rate) noexcept;
[[nodiscard]] BiquadCoefficients design_low_pass(double frequency_hz, double q,
                                                 double sample_rate) noexcept;
[[nodiscard]] BiquadCoefficients design_high_pass(double frequency_hz, double q,
                                                  double sample_rate) noexcept;

// The design selected by `params.kind` (an unknown kind designs a peaking
// filter).
[[nodiscard]] BiquadCoefficients design(const BiquadParams& params, double sample_rate) noexcept;

// One direct-form-I step on one channel:
// y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2, then the history shifts.
[[nodiscard]] inline double step(const BiquadCoefficients& c, BiquadChannel& state,
                                 double x) noexcept {
    const double y =
        c.b0 * x + c.b1 * state.x1 + c.b2 * state.x2 - c.a1 * state.y1 - c.a2 * state.y2;
    state.x2 = state.x1;
    state.x1 = x;
    state.y2 = state.y1;
    state.y1 = y;
    return y;
}

} // namespace biquad
} // namespace filter_core
