// The tuning and feedback law of a comb resonator: a delay line with a
// one-pole damping lowpass in its loop, tuned so that the loop resonates
// exactly at the fundamental f (the damping filter's phase delay is taken
// off the delay), and, in the decay laws, with the loop gain that makes the
// fundamental fall by 60 dB in the decay time.
//
//   ω = 2π f / r;  e = ln(1000) / (decay · r · 0.001) (decay laws), else 0
//   w = e^e;  g = w · damping;  φ = atan2(g sin ω, 1 − g cos ω)
//   D = (T − φ) / ω,  T = 2π, or π for a negative loop (half a period)
//   N = floor(D);  θ = clamp((D − N) ω, 0, ω)
//   A = sin θ / (w sin(ω − θ) + sin θ)            (the fractional weight)
//   decay laws: P = |(1 − A) + A w e^−iω|, Q = |1 − g e^−iω|,
//               B = ±1 / ((1 − damping) / Q · P · e^(e N))
//   feedback law: B = the signed feedback
//   loop feedback = clamp(B, ±0.999999)
//
// Designs are made only when a control that shapes them changes; the
// excitation, output and mix controls are only sanitised.
#pragma once

#include <synth_core/synth/comb/feedback_law.hpp>
#include <synth_core/synth/comb/history.hpp>

#include <cstdint>
#include <expected>

namespace synth_core {

// Fixed when a comb is built: its rate r, its history capacity in values
// and the lowest fundamental it admits. r / 8 is at least that fundamental.
struct CombConfiguration {
    double sample_rate = 48000.0;
    std::uint64_t capacity = 0;
    double lowest_fundamental = 20.0;
    friend constexpr bool operator==(const CombConfiguration&, const CombConfiguration&) = default;
};

// The comb's controls in binary64 (frequency in Hz, decay in ms).
struct CombControls {
    double frequency = 440.0;
    double feedback = 0.8;
    double damping = 0.25;
    double decay = 1000.0;
    double excitation = 1.0;
    double output = 1.0;
    double mix = 1.0;
    friend constexpr bool operator==(const CombControls&, const CombControls&) = default;
};

struct CombDesign {
    double sample_rate = 48000.0;
    double raw_frequency = 440.0; // the frequency control, 440 when not finite
    double frequency = 440.0;     // sanitised
    std::uint64_t delay = 0;      // N
    double weight = 0.0;          // A, in [0, 1]
    double feedback = 0.0;        // the loop feedback, within ±0.999999
    double damping = 0.25;
    double decay = 1000.0;     // ms
    double decay_factor = 1.0; // e^−e per sample
    double loop_gain = 0.0;    // B before its clamp
    bool clamped = false;      // a decay law needed the clamp
    friend constexpr bool operator==(const CombDesign&, const CombDesign&) = default;
};

struct CombLaw {
    static constexpr double most_feedback = 0.999999;
    static constexpr double most_damping = 0.95;
    static constexpr double shortest_decay_ms = 50.0;
    static constexpr double longest_decay_ms = 60000.0;
    static constexpr double most_excitation = 4.0;
    static constexpr double most_output = 4.0;

    // Non-finite values take their defaults (440 Hz, 0.8, 0.25, 1000 ms, 1,
    // 1, 1), then each is clamped: frequency to [lowest fundamental, r / 8],
    // feedback to ±0.999999, damping to [0, 0.95], decay to [50, 60000] ms,
    // excitation to [0, 4], output to ±4, mix to [0, 1].
    [[nodiscard]] static CombControls sanitize(const CombControls& controls,
                                               const CombConfiguration& configuration) noexcept;

    [[nodiscard]] static CombDesign design(const CombConfiguration& configuration,
                                           CombFeedbackLaw mode,
                                           const CombControls& controls) noexcept;
};

class CombState {
public:
    // The default controls, their design and a zeroed history of the
    // configured capacity; a history that cannot be allocated is the
    // refusal.
    [[nodiscard]] static std::expected<CombState, CombHistoryAllocationFailed>
    create(const CombConfiguration& configuration, CombFeedbackLaw mode) noexcept;

    // Sanitises `controls` and designs again only when the sanitised
    // frequency, feedback, damping or decay, or the raw frequency, changed.
    void update(const CombControls& controls) noexcept;

    [[nodiscard]] const CombConfiguration& configuration() const noexcept { return configuration_; }
    [[nodiscard]] CombFeedbackLaw mode() const noexcept { return mode_; }
    [[nodiscard]] const CombControls& controls() const noexcept { return controls_; }
    [[nodiscard]] const CombDesign& design() const noexcept { return design_; }
    [[nodiscard]] CombHistory& history() noexcept { return history_; }
    [[nodiscard]] const CombHistory& history() const noexcept { return history_; }

    // Everything rendering changes (controls, design, history) from a comb
    // of the same configuration and mode.
    void copy_from(const CombState& other) noexcept;

private:
    CombState(const CombConfiguration& configuration, CombFeedbackLaw mode,
              CombHistory history) noexcept;

    CombConfiguration configuration_;
    CombHistory history_;
    CombControls controls_;
    CombDesign design_;
    CombFeedbackLaw mode_;
};

} // namespace synth_core
