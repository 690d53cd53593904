// The `state_variable_filter` node: a Q-controlled state-variable filter
// with an input gain, a lowpass/bandpass/highpass mix, an output gain and
// seven outputs, on the binary64 core `Svf`.
//
// Controls: 0 "Cutoff" (Hz), 1 "Q", 2 "Key tracking around MIDI 60", 3
// "Lowpass mix gain", 4 "Raw bandpass mix gain", 5 "Highpass mix gain", 6
// "Input gain" (dB), 7 "Output gain" (dB). Inputs: 0 audio, 1 cutoff offset
// (semitones), 2 Q offset, 3 input gain offset (dB). Outputs: 0 mix, 1 low,
// 2 band (not normalised), 3 high, 4 notch = low + high, 5 allpass = low +
// high − k band, 6 unity-peak band = k band.
//
// Each frame: the note-relative cutoff and Q = control 1 + input 2 go to
// `Svf::set_cutoff_q_f32`; the input gain (control 6 + input 3) and output
// gain (control 7), each not finite → 0 dB and clamped to −96 … 24 dB, pass
// through their decibel caches (compared bit for bit); x = input gain ×
// audio in binary32, widened, runs the recurrence in binary64. The mix is
// formed in binary32 from the binary32-rounded low, band and high; outputs
// 4 to 6 in binary64, then rounded; every output times the output gain.
// Only as many outputs as the span holds are written.
#pragma once

#include <synth_core/synth/modular/nodes/filter/filter_laws.hpp>

#include <filter_core/svf.hpp>

#include <cstddef>
#include <span>

namespace synth_core::modular {

// The bounds of the state-variable filters' input and output gains.
struct StateVariableGains {
    static constexpr float lowest_db = -96.0f;
    static constexpr float highest_db = 24.0f;
};

class StateVariableFilterNode {
public:
    static constexpr std::size_t control_count = 8;
    static constexpr std::size_t input_count = 4;
    static constexpr std::size_t output_count = 7;

    // The core for the node's rate, every cache at its consistent start.
    explicit StateVariableFilterNode(float sample_rate) noexcept;

    // One frame for a voice on `note`. `controls` holds exactly the eight
    // catalog values ("compiled node control storage matches its catalog"
    // otherwise), `inputs` at least the four ports.
    void process(std::span<const float> controls, std::span<const float> inputs,
                 std::span<float> outputs, float note) noexcept;

    // Both integrator states 0: a voice reset.
    void reset() noexcept;

    [[nodiscard]] const filter_core::Svf& core() const noexcept { return svf_; }
    [[nodiscard]] const PitchCache<float>& pitch() const noexcept { return pitch_; }
    [[nodiscard]] const DecibelCache<float>& input_gain() const noexcept { return input_gain_; }
    [[nodiscard]] const DecibelCache<float>& output_gain() const noexcept { return output_gain_; }

private:
    filter_core::Svf svf_;
    PitchCache<float> pitch_{};
    DecibelCache<float> input_gain_{};
    DecibelCache<float> output_gain_{};
};

} // namespace synth_core::modular
