// Four-stage transistor-ladder style low-pass with a saturating nonlinearity
// in every stage and in the feedback path.
//
// Each stage is a trapezoidal one-pole y = s + g (sat(in) - sat(y)) with
// g = tan(pi cutoff / rate); the fourth output is fed back with gain
// k = 4 x resonance into the first input, in0 = x - k y3. Solving the loop
// implicitly every sample (zero-delay feedback) keeps the filter in tune and
// stable right up to self-oscillation, which a unit-delayed feedback would
// not. The residuals F_i = y_i - s_i - g (sat(in_i) - sat(y_i)) are driven to
// zero by a damped Newton iteration started from the previous sample's
// solution (a closed form when the filter is linear); the integrators then
// advance as s' = 2 y - s.
//
// sat(v) = saturation tanh(v) + (1 - saturation) v, so saturation 0 is linear.
// One state type serves both signal precisions; the solver always works in
// binary64 and only the convergence test, the tanh evaluation and the output
// conversion depend on the precision of the operation called.
#pragma once

#include <array>
#include <cstdint>

namespace filter_core {

// The filter's controls, in either signal precision. Non-finite values and
// ranges: cutoff 1200 Hz, 20 ... 0.45 x rate; resonance 0.2, 0 ... 1.25;
// drive 0 dB, -24 ... +36 dB; saturation 1, 0 ... 1; passband compensation 0,
// 0 ... 1 (it raises the input by 1 + k x compensation to make up for the
// passband loss that resonance causes).
template <typename T>
struct LadderParamsT {
    T cutoff_hz = T{1200};
    T resonance = T{0.2};
    T drive_db = T{0};
    T saturation = T{1};
    T passband_compensation = T{0};

    friend bool operator==(const LadderParamsT&, const LadderParamsT&) = default;
};
using LadderParams = LadderParamsT<double>;
using LadderParams32 = LadderParamsT<float>;

// Ten responses of one sample: low-pass and high-pass at 6, 12, 18 and 24 dB
// per octave, band-pass at 12 and 24 dB per octave.
template <typename T>
struct LadderOutputsT {
    std::array<T, 4> low_pass{};
    std::array<T, 4> high_pass{};
    std::array<T, 2> band_pass{};

    friend bool operator==(const LadderOutputsT&, const LadderOutputsT&) = default;
};
using LadderOutputs = LadderOutputsT<double>;
using LadderOutputs32 = LadderOutputsT<float>;

// Which precision the stored parameters have.
enum class LadderPrecision : std::uint8_t {
    Single = 0,
    Double = 1,
};

// A sample rate handed to a ladder: non-finite becomes 48000, then clamped.
inline constexpr float ladder_default_sample_rate = 48000.0f;
inline constexpr float ladder_minimum_sample_rate = 8000.0f;
inline constexpr float ladder_maximum_sample_rate = 1536000.0f;
// Newton steps allowed per sample.
inline constexpr int ladder_maximum_newton_steps = 16;

class Ladder {
public:
    // Default parameters in binary32 (so k is 4 x 0.2f), states, solution,
    // residual and counters cleared.
    explicit Ladder(float sample_rate) noexcept;

    // Sanitise `params` per the table on LadderParamsT and store them. The
    // tangent is evaluated again only when the cutoff changed, k and the input
    // gain only when resonance, drive or compensation changed; a change of
    // precision recomputes all three.
    void set_params(const LadderParams& params) noexcept;
    void set_params_f32(const LadderParams32& params) noexcept;

    // One sample: non-finite input becomes 0, it is clamped to +-1e6 and
    // multiplied by the input gain; every output is non-finite -> 0 and
    // clamped to +-1e6. A diverging state is clamped or zeroed and counted in
    // state_faults(); a solve that misses its tolerance is used anyway and
    // counted in unconverged_samples().
    [[nodiscard]] LadderOutputs process(double x) noexcept;
    [[nodiscard]] LadderOutputs32 process_f32(float x) noexcept;

    [[nodiscard]] LadderPrecision precision() const noexcept { return precision_; }
    // The stored parameters (binary32 values widened when precision() is Single).
    [[nodiscard]] const LadderParams& params() const noexcept { return params_; }
    [[nodiscard]] double sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] double g() const noexcept { return g_; }
    [[nodiscard]] double k() const noexcept { return k_; }
    [[nodiscard]] double input_gain() const noexcept { return input_gain_; }
    [[nodiscard]] const std::array<double, 4>& states() const noexcept { return s_; }
    [[nodiscard]] const std::array<double, 4>& solution() const noexcept { return y_; }
    // The last solve's convergence measure: absolute max |F_i| after a
    // binary32 sample, the relative residual after a binary64 one.
    [[nodiscard]] double residual() const noexcept { return residual_; }
    [[nodiscard]] std::uint64_t unconverged_samples() const noexcept { return unconverged_; }
    [[nodiscard]] std::uint64_t state_faults() const noexcept { return state_faults_; }
    [[nodiscard]] std::uint8_t iterations() const noexcept { return iterations_; }

private:
    void store(const LadderParams& sanitised, LadderPrecision precision) noexcept;
    void derive_tuning() noexcept; // g from the stored cutoff
    void derive_gains() noexcept;  // k and the input gain from the stored values
    template <LadderPrecision P>
    LadderOutputs run(double x) noexcept;

    LadderPrecision precision_ = LadderPrecision::Single;
    LadderParams params_;
    double sample_rate_;
    double g_ = 0.0;
    double k_ = 0.0;
    double input_gain_ = 1.0;
    std::array<double, 4> s_{};
    std::array<double, 4> y_{};
    double residual_ = 0.0;
    std::uint64_t unconverged_ = 0;
    std::uint64_t state_faults_ = 0;
    std::uint8_t iterations_ = 0;
};

// The binary32 face of the ladder, for owners that only ever use binary32.
class Ladder32 {
public:
    explicit Ladder32(float sample_rate) noexcept : core_(sample_rate) {}
    void set_params(const LadderParams32& params) noexcept { core_.set_params_f32(params); }
    [[nodiscard]] LadderOutputs32 process(float x) noexcept { return core_.process_f32(x); }
    [[nodiscard]] const Ladder& core() const noexcept { return core_; }

private:
    Ladder core_;
};

} // namespace filter_core
