// The sine partials of the `additive` and `spectral_morph` nodes: a bank of
// phase accumulators with their partial envelopes, the anti-aliasing fade,
// and the `additive` node itself.
//
// `additive` controls: 0 "Frequency ratio", 1 "Transpose", 2 "Fine tune",
// 3 "Level", 4 "Phase modulation index", 5 "Note start phase", 6 "Restart
// phase on note", then fourteen per partial from 7 + 14(k − 1): frequency
// ratio, signed level, phase offset, envelope amount, then the envelope's
// ten (delay, attack, hold, decay, sustain, release, the three curvatures,
// reset on gate). Inputs: 0 frequency, 1 pitch offset, 2 linear frequency
// offset (the tuning law), 3 phase modulation, 4 the envelopes' gate.
// Output 0 = "Level" × the sum of
//     g × sin(pm × r + (φ + o) × 2π) × L × m
// over the partials, φ the partial's phase before this frame's advance by
// w = f0 × r / internal rate, g = level × A + (1 − A) for an envelope
// amount A that is not 0 (else 1), and m the fade of |w|: 1 up to 0.4,
// (3 − 2t) t² with t = (0.45 − |w|) / 0.05 above, silent from 0.45 on.
#pragma once

#include <synth_core/synth/modular/nodes/contour/contour_adapter.hpp>
#include <synth_core/synth/modular/nodes/laws/tuning_law.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace synth_core::modular {

struct PartialState {
    double phase = 0.0; // cycles, 0 ≤ phase < 1
    PartialEnvelope envelope;

    friend bool operator==(const PartialState&, const PartialState&) = default;
};

// What one frame of a partial gives its sine: the phase before the frame's
// advance, the envelope gain and the anti-aliasing fade.
struct PartialFrame {
    double phase = 0.0;
    double gain = 1.0;
    double fade = 1.0;
};

// The partials of one bank and the optional envelope cache they share.
struct PartialBank {
    // A partial's controls.
    static constexpr std::size_t controls_per_partial = 14;
    static constexpr std::size_t envelope_offset = 4;
    static constexpr std::size_t most_partials = 64;

    std::vector<PartialState> partials;
    std::unique_ptr<EnvelopeCache> cache;

    // `count` partials from the partial controls (fourteen each, after the
    // head) at `rate`, idle, phase 0; the zeroed cache when `shared_cache`.
    // More partials than the controls hold is a program fault ("compiled
    // partial controls match storage layout").
    [[nodiscard]] static PartialBank build(std::size_t count, bool shared_cache,
                                           std::span<const float> partial_controls, double rate);

    // The copy of a twin's running state, cache included; a different
    // partial count or cache presence is a program fault.
    void copy_state_from(const PartialBank& other) noexcept;

    // Partial k's frame at frequency ratio `ratio`: its phase advanced by
    // w = f0 × ratio / rate, its envelope stepped under `gate` with its own
    // fourteen controls `own` (values changed when `changed`), the gain of
    // the envelope amount own[3] and the fade of w.
    [[nodiscard]] PartialFrame step(std::size_t k, std::span<const float> own, double ratio,
                                    double f0, double rate, bool changed, bool gate) noexcept;

    // Every envelope gated on (PartialEnvelope::gate_on).
    void gate_on(std::span<const float> partial_controls) noexcept;
    // Every envelope idle.
    void reset_envelopes() noexcept;
};

// The partials' shared per-frame laws.
struct PartialLaw {
    // The fade's knee and the limit from which a partial is silent, in
    // cycles per frame.
    static constexpr double fade_start = 0.4;
    static constexpr double fade_limit = 0.45;
    static constexpr double fade_width = 0.05;

    // The fade m of a normalised frequency w.
    [[nodiscard]] static double fade(double w) noexcept;
    // phase + w wrapped into [0, 1): values in [1, 2) lose 1, values in
    // (−1, 0) gain 1, others keep their fractional part (negative ones
    // raised by 1).
    [[nodiscard]] static double wrap(double phase) noexcept;
    // frac(x), a negative fraction raised by 1.
    [[nodiscard]] static double start_phase(double x) noexcept;
    // The envelope gain for level `level` and amount `amount`.
    [[nodiscard]] static double envelope_gain(double level, float amount) noexcept;
};

class AdditivePartialNode {
public:
    static constexpr std::size_t head_size = 7;
    static constexpr std::size_t level_control = 3;
    static constexpr std::size_t start_phase_control = 5;
    static constexpr std::size_t restart_control = 6;

    // `count` partials (1 to 64) from the initial controls at `rate`, their
    // phases set from "Note start phase"; the cache when `shared_cache`.
    AdditivePartialNode(std::size_t count, bool shared_cache, std::span<const float> controls,
                        double rate);

    // Partial k's phase = frac(ratio_k × start phase) for the first `count`
    // partials, from their ratio controls.
    static void set_controls(std::span<PartialState> partials, std::size_t count,
                             std::span<const float> controls, float start_phase) noexcept;

    // One frame at `internal_rate`; fewer than five inputs is a program
    // fault.
    [[nodiscard]] float process(std::span<const float> inputs, std::span<const float> controls,
                                bool controls_changed, float internal_rate) noexcept;

    // Note start: the phases restarted when "Restart phase on note" is at
    // least 0.5, then, unless `exempt`, every envelope gated on.
    void note_start(std::span<const float> controls, bool exempt) noexcept;
    // Voice reset: the phases restarted, every envelope idle.
    void reset(std::span<const float> controls) noexcept;
    // Every phase restarted from "Note start phase" (`set_controls`).
    void restart_phases(std::span<const float> controls) noexcept;
    // Every partial envelope gated on with its own controls.
    void gate_on(std::span<const float> controls) noexcept;

    void copy_state_from(const AdditivePartialNode& other) noexcept;

    [[nodiscard]] const PartialBank& bank() const noexcept { return bank_; }

private:
    TuningCache tuning_{};
    PartialBank bank_;
};

} // namespace synth_core::modular
