// The `ladder_filter` node: the four-stage saturating ladder `Ladder32`
// with a continuously selectable slope, a mode ("lowpass", "highpass") and
// eight outputs.
//
// Controls: 0 "Stage cutoff / resonance tuning" (Hz), 1 "Resonance (1 =
// self-oscillation threshold)", 2 "Key tracking around MIDI 60", 3 "Input
// drive" (dB), 4 "Stage saturation", 5 "Low-frequency gain compensation", 6
// "Output tap slope" (dB per octave), 7 "Output gain" (dB). Inputs: 0 audio,
// 1 cutoff offset (semitones), 2 resonance offset, 3 drive offset (dB).
// Outputs, each times the output gain: 0 the slope-selected response of the
// mode's row of taps, 1 to 4 the 6, 12, 18 and 24 dB lowpass taps, 5 the
// 24 dB highpass tap, 6 the two-pole and 7 the four-pole bandpass.
//
// Each frame the core takes, in this order: the note-relative cutoff,
// resonance = control 1 + input 2, drive = control 3 + input 3, saturation
// (control 4) and compensation (control 5); the core replaces values that are
// not finite and clamps them. The output gain 10^(control 7 / 20) is
// computed again only when control 7 changed as a number (a NaN always
// counts as a change); this form does not sanitise it, so a gain that is not
// finite reaches the runtime's output sanitising.
#pragma once

#include <synth_core/synth/modular/nodes/filter/filter_laws.hpp>
#include <synth_core/synth/modular/patch/enumerations.hpp>

#include <filter_core/ladder/ladder.hpp>

#include <cstddef>
#include <span>

namespace synth_core::modular {

class LadderFilterNode {
public:
    static constexpr std::size_t control_count = 8;
    static constexpr std::size_t input_count = 4;
    static constexpr std::size_t output_count = 8;

    // The core for the node's rate (not finite gives 48000, clamped to
    // 8000 … 1,536,000), every cache at its consistent start.
    LadderFilterNode(float sample_rate, EdgeFilterMode mode) noexcept;

    // One frame for a voice on `note`; writes all eight outputs.
    void process(std::span<const float> controls, std::span<const float> inputs, float note,
                 std::span<float> outputs) noexcept;

    // Every stage state and the solver's last solution 0, the parameters
    // kept: a voice reset.
    void reset() noexcept;

    [[nodiscard]] const filter_core::Ladder32& core() const noexcept { return ladder_; }
    [[nodiscard]] const PitchCache<float>& pitch() const noexcept { return pitch_; }
    [[nodiscard]] const DecibelCache<float>& output_gain() const noexcept { return output_gain_; }
    [[nodiscard]] EdgeFilterMode mode() const noexcept { return mode_; }

private:
    filter_core::Ladder32 ladder_;
    PitchCache<float> pitch_{};
    DecibelCache<float> output_gain_{};
    EdgeFilterMode mode_;
};

} // namespace synth_core::modular
