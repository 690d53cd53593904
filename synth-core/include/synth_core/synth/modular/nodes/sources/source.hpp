// The `fm_operator` node of binary32 FM arithmetic (storage kind 5): a sine
// operator with phase modulation, whose phase-source law (patch key
// "phase_source_law") says how the phase becomes a sample.
//
//   LegacyPoint      ("legacy_point") the sine sampled at the running phase;
//   Reconstructed20  ("reconstructed20") the sine rendered from 32 dense
//                    phases a sample rebuilt from the last 20 samples'
//                    controls and returned 32:1 (synth/phase_reconstruction),
//                    so that fast modulation does not alias.
// Moment20 ("moment20") is the wavetable sources' law; the compiler never
// hands it to an operator, so it is a program fault here.
//
// Controls (7): 0 "Frequency ratio", 1 "Transpose", 2 "Fine tune",
// 3 "Level", 4 "Phase modulation index", 5 "Note start phase",
// 6 "Restart phase on note". Inputs: 0 base frequency (Hz), 1 pitch offset
// (semitones), 2 linear frequency offset (Hz), 3 phase modulation
// (radians). One output.
//
// A sample: f by the binary32 tuning law, 440 Hz when not finite, clamped to
// ±0.45 × the rate; LegacyPoint: sin(index × modulation + 2π·φ) in binary64
// at the phase φ of the sample's start, rounded, times the level in
// binary32; Reconstructed20: the reconstructor's sample for {modulation
// index × modulation, f, level}, rounded to binary32.
#pragma once

#include <synth_core/synth/modular/nodes/laws/tuning_law.hpp>
#include <synth_core/synth/modular/patch/enumerations.hpp>
#include <synth_core/synth/phase_reconstruction/phase_accumulator.hpp>
#include <synth_core/synth/phase_reconstruction/reconstructor.hpp>
#include <synth_core/synth/phase_reconstruction/tables.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <span>
#include <variant>

namespace synth_core::modular {

// The operator's rate as its construction keeps it: 48000 Hz when not
// finite, else within 8000 … 1,536,000 Hz.
[[nodiscard]] float operator_rate(float sample_rate) noexcept;

// The FM operator's frequency limit: a frequency that is not finite plays
// 440 Hz; every frequency stays within ±0.45 × the rate, in the operator's
// precision (binary32 or binary64).
template <typename Number>
[[nodiscard]] Number operator_frequency(Number frequency, Number rate) noexcept {
    const Number finite = std::isfinite(frequency)
                              ? frequency
                              : static_cast<Number>(phase_reconstruction::default_frequency);
    const Number limit = static_cast<Number>(0.45) * rate;
    return std::clamp(finite, -limit, limit);
}

class SourceNode {
public:
    static constexpr std::size_t control_count = 7;
    static constexpr std::size_t input_count = 4;
    static constexpr std::size_t phase_control = 5;
    static constexpr std::size_t retrigger_control = 6;

    // The law, the prepared reconstruction tables (required for
    // Reconstructed20: a program fault without them), the note start phase
    // (reduced into [0, 1)) and the rate.
    SourceNode(PhaseSourceLaw law, const phase_reconstruction::PhaseTablesHandle* tables,
               double start_phase, float sample_rate);

    // One sample at the internal rate `rate`.
    [[nodiscard]] float process(std::span<const float> inputs, std::span<const float> controls,
                                float rate) noexcept;

    // The note-start restart: the phase at `phase` (reduced into [0, 1));
    // Reconstructed20 also clears its history and decimator.
    void set_phase(double phase) noexcept;

    // A checkpoint twin's state (the laws must match).
    void copy_from(const SourceNode& other) noexcept;

    [[nodiscard]] PhaseSourceLaw law() const noexcept {
        return std::holds_alternative<Point>(state_) ? PhaseSourceLaw::LegacyPoint
                                                     : PhaseSourceLaw::Reconstructed20;
    }
    // The running phase (LegacyPoint) or the reconstructor's.
    [[nodiscard]] double phase() const noexcept;

    // What Reconstructed20 keeps in a block of its own.
    struct Reconstruction {
        phase_reconstruction::PhaseReconstructor reconstructor;
        TuningCache tuning;
    };

private:
    struct Point {
        phase_reconstruction::PhaseAccumulator phase;
        TuningCache tuning;
    };

    std::variant<Point, std::unique_ptr<Reconstruction>> state_;
};

// The all-ones key every operator's tuning cache starts on, so that the
// first sample computes.
[[nodiscard]] TuningCache empty_tuning_cache() noexcept;

} // namespace synth_core::modular
