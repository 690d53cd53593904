// The state of a plain `oscillator` node: its numerics law, the tuning
// law's cache and one band-limited oscillator, and the frame step the node
// runtime runs on it.
//
//   law 0 LegacyPhase       BlepOscillator, binary32 tuning
//   law 1 AccuratePhase     PreciseBlepOscillator, binary32 tuning
//   law 2 Binary64Tuning    PreciseBlepOscillator, binary64 tuning, the sample
//                           rounded to binary32 before the level
//   law 3 Binary64Precision PreciseBlepOscillator, binary64 throughout
//
// Construction runs at the sample rate when it is finite and above 8000 Hz,
// else at 8000 Hz (no upper clamp here; the frequency setters cap the
// frequency at 0.45 × the rate). The oscillator starts at the note start
// phase with a 440 Hz placeholder (or 0.45 × the rate when lower) until the
// first frame sets its frequency, pulse width 0.5 and the triangle
// integrator at the triangle's value there, so that a triangle starts
// without a step.
#pragma once

#include <synth_core/synth/modular/compile/compiled_node.hpp>
#include <synth_core/synth/modular/nodes/laws/tuning_law.hpp>
#include <synth_core/synth/modular/nodes/tuning64/binary64_tuning.hpp>
#include <synth_core/synth/modular/numeric/parameter_value.hpp>
#include <synth_core/synth/oscillator/blep_oscillator.hpp>
#include <synth_core/synth/oscillator/precise_blep_oscillator.hpp>

#include <span>
#include <variant>

namespace synth_core::modular {

class OscillatorNode {
public:
    // The lowest rate the node's oscillator runs at; also what a rate that
    // is not finite becomes.
    static constexpr float lowest_rate = 8000.0f;

    // Controls 0 "Frequency ratio", 1 "Transpose", 2 "Fine tune", 3 "Level",
    // 4 "Pulse width", 5 "Note start phase", 6 "Restart phase on note";
    // inputs 0 base frequency (Hz), 1 pitch offset (semitones), 2 linear
    // frequency offset (Hz), 3 pulse-width offset; one output.
    static constexpr std::size_t control_count = 7;
    static constexpr std::size_t input_count = 4;

    // The start phase is control 5: laws 0 to 2 take it rounded to binary32,
    // law 3 in its own precision. It becomes 0 when not finite, is reduced
    // modulo 1 and a negative one wrapped up: −0.25 starts at 0.75.
    OscillatorNode(OscillatorShape shape, OscillatorNumerics numerics, float sample_rate,
                   ParameterValue start_phase) noexcept;

    // One frame of a binary32 graph, under every law: the frequency by the
    // law's tuning (binary64 for laws 2 and 3, on the binary32 operands
    // widened), the pulse width control 4 + input 3 (not finite: 0.5) within
    // 0.05 … 0.95, one sample rounded to binary32, times control 3 in
    // binary32.
    [[nodiscard]] float process(std::span<const float> inputs,
                                std::span<const float> controls) noexcept;
    // One frame of a binary64 graph under law 2 or 3 (laws 0 and 1 run
    // there through the binary32 frame), with binary64 controls or binary32
    // ones widened: the sample (rounded through binary32 under law 2) times
    // control 3 in binary64. The pulse width bounds are the binary32 0.05
    // and 0.95, widened.
    [[nodiscard]] double process_binary64(std::span<const double> inputs,
                                          std::span<const double> controls) noexcept;
    [[nodiscard]] double process_binary64(std::span<const double> inputs,
                                          std::span<const float> controls) noexcept;

    // The phase back at `phase` (the note start phase, control 5), as
    // construction seats it: a note start while "Restart phase on note" is
    // high, and a voice reset.
    void restart(ParameterValue phase) noexcept;

    [[nodiscard]] OscillatorNumerics numerics() const noexcept { return numerics_; }
    // The oscillator of law 0, else nothing.
    [[nodiscard]] const BlepOscillator* legacy() const noexcept {
        return std::get_if<BlepOscillator>(&oscillator_);
    }
    // The oscillator of laws 1 to 3, else nothing.
    [[nodiscard]] const PreciseBlepOscillator* precise() const noexcept {
        return std::get_if<PreciseBlepOscillator>(&oscillator_);
    }

    friend bool operator==(const OscillatorNode&, const OscillatorNode&) = default;

private:
    // Laws 2 and 3: the binary64 tuning, pulse width and sample (rounded
    // through binary32 under law 2), before the level.
    template <typename Input, typename Control>
    [[nodiscard]] double binary64_sample(std::span<const Input> inputs,
                                         std::span<const Control> controls) noexcept;

    OscillatorNumerics numerics_;
    std::variant<TuningCache, Binary64TuningCache> tuning_;
    std::variant<BlepOscillator, PreciseBlepOscillator> oscillator_;
};

} // namespace synth_core::modular
