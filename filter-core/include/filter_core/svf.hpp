// Topology-preserving (trapezoidal, zero-delay-feedback) state-variable
// filters: `Svf` in binary64 and its binary32 twin `Svf32`.
//
// The analog prototype is the second-order section with damping k = 1/Q,
//   low = 1/(s^2 + k s + 1), band = s/(s^2 + k s + 1), high = s^2/(s^2 + k s + 1),
// discretised with trapezoidal integrators and the cutoff prewarped through
// g = tan(pi * cutoff / rate). Solving the one-sample feedback loop in closed
// form gives a1 = 1/(1 + g (g + k)), a2 = g a1, a3 = g a2, and a step that
// stays stable and in tune under audio-rate modulation, which is why the
// synthesis side prefers it to a direct-form biquad wherever a cutoff moves.
//
// The filters hold the coefficients and the two integrator states; their
// owners run the step. The setters never touch the states, keep the
// coefficients in step with cutoff and damping, and evaluate the tangent again
// only when the cutoff really changed, so modulated damping costs no tan.
#pragma once

#include <cstdint>

namespace filter_core {

// Which output an owner takes from an `Svf32`; the filter never reads it.
enum class SvfResponse : std::uint8_t {
    LowPass = 0,
    BandPass = 1,
    HighPass = 2,
};

// The three outputs of one step.
template <typename T>
struct SvfOutputsT {
    T low;
    T band;
    T high;

    friend bool operator==(const SvfOutputsT&, const SvfOutputsT&) = default;
};
using SvfOutputs = SvfOutputsT<double>;
using SvfOutputs32 = SvfOutputsT<float>;

// The per-sample step shared by both twins, on input x:
//   e = x - ic2eq; band = a1 ic1eq + a2 e; low = ic2eq + a2 ic1eq + a3 e;
//   ic1eq <- 2 band - ic1eq; ic2eq <- 2 low - ic2eq; high = x - k band - low.
// Always inlined: vector code that runs it on lanes of binary32 may be built
// for another processor than its callers.
template <typename T>
[[nodiscard, gnu::always_inline]] inline SvfOutputsT<T> svf_step(T a1, T a2, T a3, T k, T& ic1eq,
                                                                 T& ic2eq, T x) noexcept {
    const T e = x - ic2eq;
    const T band = a1 * ic1eq + a2 * e;
    const T low = ic2eq + a2 * ic1eq + a3 * e;
    ic1eq = T{2} * band - ic1eq;
    ic2eq = T{2} * low - ic2eq;
    return SvfOutputsT<T>{low, band, x - k * band - low};
}

// A sample rate handed to a state-variable filter: non-finite becomes 48000,
// anything lower than 8000 is raised to it; there is no upper clamp, so a huge
// rate simply allows cutoffs up to 0.45 of it.
inline constexpr float svf_default_sample_rate = 48000.0f;
inline constexpr float svf_minimum_sample_rate = 8000.0f;

// Binary64 state-variable filter.
struct Svf {
    double sample_rate;
    double cutoff_hz;
    double k; // damping, 1/Q
    double g; // tan(pi * cutoff / rate)
    double a1;
    double a2;
    double a3;
    double ic1eq = 0.0;
    double ic2eq = 0.0;

    // Cutoff min(0.45 x rate, 1000) Hz, k = 1, states 0.
    explicit Svf(float sample_rate) noexcept;

    // Cutoff: non-finite -> 1000, clamped to 20 ... 0.45 x rate. Q: non-finite
    // -> 1, clamped to 0.25 ... 32; k = 1/Q.
    void set_cutoff_q(double cutoff, double q) noexcept;

    // The same with binary32 arguments: the replacements and the Q clamp in
    // binary32, everything after in binary64.
    void set_cutoff_q_f32(float cutoff, float q) noexcept;

    // A bell: cutoff and Q as in set_cutoff_q; gain non-finite -> 0, clamped
    // to -48 ... +48 dB; A = 10^(gain/40), k = 1/(Q A). The owner's output is
    // x + (A^2 - 1) k band; returns A^2 - 1 (also when nothing changed).
    double set_cutoff_q_gain(double cutoff, double q, double gain_db) noexcept;

    // One step on input x (see svf_step); owners may equally run it on the
    // fields themselves.
    [[nodiscard]] SvfOutputs step(double x) noexcept {
        return svf_step(a1, a2, a3, k, ic1eq, ic2eq, x);
    }
};

// Binary32 state-variable filter, the building block of instruments and of
// the filter bank.
struct Svf32 {
    float sample_rate;
    float g;
    float cutoff_hz;
    float k;
    float a1;
    float a2;
    float a3;
    float ic1eq = 0.0f;
    float ic2eq = 0.0f;
    SvfResponse response = SvfResponse::LowPass;

    // Cutoff min(0.45 x rate, 1000) Hz, k = 2, states 0, response low-pass.
    explicit Svf32(float sample_rate) noexcept;

    // Cutoff: non-finite -> 1000, clamped to 20 ... 0.45 x rate. Resonance:
    // non-finite -> 0, clamped to 0 ... 1; k = 2 - 1.9 x resonance (0 gives a
    // damping of 2, 1 gives 0.1).
    void set_cutoff_resonance(float cutoff, float resonance) noexcept;

    // Cutoff as above; Q: non-finite -> 1, clamped to 0.25 ... 32; k = 1/Q.
    void set_cutoff_q(float cutoff, float q) noexcept;

    // The same step as Svf::step, in binary32.
    [[nodiscard]] SvfOutputs32 step(float x) noexcept {
        return svf_step(a1, a2, a3, k, ic1eq, ic2eq, x);
    }
};

} // namespace filter_core
