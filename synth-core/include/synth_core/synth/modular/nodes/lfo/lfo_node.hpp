// The `lfo` node: a sine or triangle low-frequency oscillator under one of
// two phase laws, chosen per patch ("lfo_phase_law"):
//   legacy ("legacy_f32")  a binary32 phase in cycles stepped by rate / rate
//                          of the voice, 1 taken off once it reaches 1; the
//                          sine is sin(6.2831855 × phase) in binary32;
//   accurate ("accurate")  AccurateLfo, the phase as an exact scaled
//                          accumulator.
// Controls: 0 "Rate" (Hz), 1 "Depth", 2 "Offset", 3 "Restart on note"; no
// inputs; output 0 = shape value × depth + offset. The rate is sanitised
// every frame: not finite gives 1, then clamped to 0 … 40 Hz.
#pragma once

#include <synth_core/synth/modular/nodes/lfo/accurate_lfo.hpp>
#include <synth_core/synth/modular/patch/enumerations.hpp>

#include <cstddef>
#include <span>
#include <variant>

namespace synth_core::modular {

struct LegacyLfo {
    float sample_rate = 8000.0f;
    float phase = 0.0f;     // cycles, 0 … 1
    float increment = 0.0f; // cycles per frame
    LfoShape shape = LfoShape::Sine;

    // The shape's value at the phase, then the phase advances.
    [[nodiscard]] float sample() noexcept;

    friend constexpr bool operator==(const LegacyLfo&, const LegacyLfo&) = default;
};

class LfoNode {
public:
    static constexpr std::size_t control_count = 4;
    static constexpr float highest_rate = 40.0f;
    // The lowest sample rate the LFO runs at; also what a rate that is not
    // finite becomes.
    static constexpr float lowest_sample_rate = 8000.0f;

    // At phase 0 with the initial rate sanitised.
    LfoNode(LfoShape shape, PhaseLawAccuracy law, float sample_rate, float initial_rate) noexcept;

    // Not finite gives 1, then clamped to 0 … 40 Hz.
    [[nodiscard]] static float sanitized_rate(float rate) noexcept;

    // One frame: the rate from control 0, then sample × control 1 +
    // control 2 (depth and offset), in binary32.
    [[nodiscard]] float process(std::span<const float> controls) noexcept;

    // Stores a rate, sanitised: the legacy law as its increment rate /
    // sample rate, the accurate law as the rate itself.
    void set_rate(float rate) noexcept;
    // The shape value of the current phase, advancing the phase.
    [[nodiscard]] float sample() noexcept;
    // Phase 0 (both words of the accurate phase): a voice reset, and a note
    // start while "Restart on note" is high.
    void restart() noexcept;

    [[nodiscard]] const LegacyLfo* legacy() const noexcept { return std::get_if<LegacyLfo>(&law_); }
    [[nodiscard]] const AccurateLfo* accurate() const noexcept {
        return std::get_if<AccurateLfo>(&law_);
    }
    // The law's state, for its owner's restarts and the tests' setups.
    [[nodiscard]] std::variant<LegacyLfo, AccurateLfo>& law() noexcept { return law_; }

    friend bool operator==(const LfoNode&, const LfoNode&) = default;

private:
    std::variant<LegacyLfo, AccurateLfo> law_;
};

} // namespace synth_core::modular
