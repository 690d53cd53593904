// The `filter` node: a resonant binary32 state-variable filter with one
// output chosen by its mode ("lowpass", "bandpass", "highpass").
//
// Controls: 0 "Cutoff" (Hz), 1 "Resonance", 2 "Key tracking around MIDI
// 60". Inputs: 0 audio, 1 cutoff offset (semitones), 2 resonance offset.
// Each frame the note-relative cutoff (filter_laws.hpp) and resonance =
// control 1 + input 2 go to `Svf32::set_cutoff_resonance` (not finite gives
// 0, clamped to 0 … 1, damping k = 2 − 1.9 × resonance; the core computes
// again only what changed), then the recurrence runs in binary32 on the raw
// audio input; the mode picks low, band or high.
#pragma once

#include <synth_core/synth/modular/nodes/filter/filter_laws.hpp>
#include <synth_core/synth/modular/patch/enumerations.hpp>

#include <filter_core/svf.hpp>

#include <cstddef>
#include <span>

namespace synth_core::modular {

class SvfNode {
public:
    static constexpr std::size_t control_count = 3;
    static constexpr std::size_t input_count = 3;

    // The core for the node's rate (not finite gives 48000, below 8000 is
    // raised to 8000), the pitch cache at (0, 1).
    SvfNode(float sample_rate, FilterMode mode) noexcept;

    // One frame; the value of the node's one output.
    [[nodiscard]] float process(std::span<const float> controls, std::span<const float> inputs,
                                float note) noexcept;

    // Both integrator states 0, coefficients and caches kept: a voice
    // reset.
    void reset() noexcept;

    [[nodiscard]] const filter_core::Svf32& core() const noexcept { return svf_; }
    [[nodiscard]] const PitchCache<float>& pitch() const noexcept { return pitch_; }
    [[nodiscard]] FilterMode mode() const noexcept { return mode_; }

private:
    PitchCache<float> pitch_{};
    filter_core::Svf32 svf_;
    FilterMode mode_;
};

} // namespace synth_core::modular
