// The `filter_bank` node: fourteen parallel bands of `FilterBank` (one
// lowpass, twelve bandpasses, one highpass) with per-band levels, a dry/wet
// mix and fifteen outputs.
//
// Controls: 0 "Global tuning" (semitones), 1 "Bandpass Q", 2 "Log-frequency
// spacing around 1 kHz", 3 "Lowpass cutoff", 4 "Highpass cutoff", 5 "Output
// gain" (dB), 6 "Dry/wet", 7 "Key tracking around MIDI 60", 8 to 21 the
// levels of the lowpass band, bands 1 to 12 and the highpass band, 22 to 33
// the centres of bands 1 to 12. Inputs: 0 audio, 1 tuning offset
// (semitones), 2 Q offset, 3 dry/wet offset, 4 to 17 the level offsets.
// Outputs: 0 mix, 1 to 14 the levelled bands in band order.
//
// Each frame the core takes the twelve centres, tuning = (note − 60) ×
// control 7 + (control 0 + input 1) (the core clamps it), Q = control 1 +
// input 2, the spacing and both edges; it designs again only what changed.
// Level i = control (8 + i) + input (4 + i), not finite → 0, clamped to
// ±4; mix = control 6 + input 3 within 0 … 1; output 0 = ((wet − dry) × mix
// + dry) × gain, wet the sum of the levelled bands and dry the audio input;
// outputs 1 to 14 = levelled band × gain. The gain 10^(control 5 / 20) is
// computed again only when control 5 changed as a number.
#pragma once

#include <synth_core/synth/modular/nodes/filter/filter_laws.hpp>

#include <filter_core/filter_bank.hpp>

#include <cstddef>
#include <span>

namespace synth_core::modular {

class BankAdapter {
public:
    static constexpr std::size_t control_count = 34;
    static constexpr std::size_t input_count = 18;
    static constexpr std::size_t output_count = 15;
    static constexpr float level_limit = 4.0f;

    // The bank for the node's rate (not finite gives 48000, clamped to
    // 8000 … 1,536,000) at its default tuning, the gain cache at (0 dB, 1).
    explicit BankAdapter(float sample_rate) noexcept;

    // One frame for a voice on `note`; writes all fifteen outputs.
    // `controls` holds exactly the 34 catalog values ("compiled node
    // control storage matches its catalog" otherwise).
    void process(std::span<const float> controls, std::span<const float> inputs, float note,
                 std::span<float> outputs) noexcept;

    // Every band's integrator states 0, the tuning kept: a voice reset.
    void reset() noexcept;

    [[nodiscard]] const filter_core::FilterBank& bank() const noexcept { return bank_; }
    [[nodiscard]] const DecibelCache<float>& output_gain() const noexcept { return output_gain_; }

private:
    filter_core::FilterBank bank_;
    DecibelCache<float> output_gain_{};
};

} // namespace synth_core::modular
