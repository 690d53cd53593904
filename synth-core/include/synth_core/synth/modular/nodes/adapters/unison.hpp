// The `unison` node: a UnisonBank of one "waveform" and "oscillators"
// count, tuned by the oscillator tuning law.
//
// Controls (11 + 6n): 0 "Frequency ratio", 1 "Transpose", 2 "Fine tune",
// 3 "Level", 4 "Pulse width", 5 "Note start phase", 6 "Restart phase on
// note", 7 "Outer unison detune", 8 "Symmetric stereo spread", 9 "Restart
// phase span", 10 "Count gain normalization exponent", then per oscillator
// i: 11 + 6i ratio, 12 + 6i fine tune, 13 + 6i signed level, 14 + 6i pan
// offset, 15 + 6i restart phase offset, 16 + 6i pulse width offset.
// Inputs: 0 frequency, 1 pitch offset, 2 linear frequency offset (every
// oscillator), 3 pulse-width offset, 4 detune offset, 5 spread offset.
// Outputs, exactly 2 + n: 0 left, 1 right, 2 + i oscillator i.
#pragma once

#include <synth_core/synth/modular/nodes/laws/tuning_law.hpp>
#include <synth_core/synth/unison/voice.hpp>

#include <array>
#include <cstddef>
#include <span>

namespace synth_core::modular {

class UnisonNode {
public:
    static constexpr std::size_t head_size = 11;
    static constexpr std::size_t controls_per_voice = 6;
    static constexpr std::size_t input_count = 6;
    static constexpr std::size_t restart_control = 6;

    using VoiceRecords = std::array<UnisonVoiceControls, UnisonBank::most_voices>;

    // `count` oscillators (1 to 16) of `shape` at `rate`, their phases
    // restarted from the initial controls.
    UnisonNode(std::size_t count, OscillatorShape shape, std::span<const float> controls,
               double rate);

    // The head record (not yet sanitized) and the 16 oscillator records
    // (sanitized; those past the controls at their defaults).
    [[nodiscard]] static UnisonControls head_controls(std::span<const float> controls) noexcept;
    [[nodiscard]] static VoiceRecords voice_controls(std::span<const float> controls) noexcept;

    // One frame; fewer than six inputs or 2 + n outputs is a program fault.
    void process(std::span<const float> inputs, std::span<const float> controls,
                 std::span<float> outputs) noexcept;

    // The phases from "Note start phase", "Restart phase span" and each
    // oscillator's restart phase offset, everything else at its default.
    void restart_phases(std::span<const float> controls) noexcept;

    // Note start: restart_phases when "Restart phase on note" is at least
    // 0.5. Voice reset: restart_phases.
    void note_start(std::span<const float> controls) noexcept;
    void reset(std::span<const float> controls) noexcept { restart_phases(controls); }

    void copy_state_from(const UnisonNode& other) noexcept;

    [[nodiscard]] const UnisonBank& bank() const noexcept { return bank_; }

private:
    TuningCache tuning_{};
    UnisonBank bank_;
};

} // namespace synth_core::modular
