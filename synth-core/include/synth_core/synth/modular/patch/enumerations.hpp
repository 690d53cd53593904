// The enumerations of a modular patch document and their serialized texts.
// Each law (precision, accuracy, numerics) has its legacy binary32 form at
// value 0; a law at value 0 is never written.
#pragma once

#include <synth_core/synth/comb/feedback_law.hpp>
#include <synth_core/synth/oscillator/oscillator_shape.hpp>
#include <synth_core/synth/sample/prepared/loop_mode.hpp>

#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

namespace synth_core::modular {

// The waveform of oscillator, sync oscillator and unison nodes: the one the
// band-limited oscillators play, with its texts.
using OscillatorShape = synth_core::OscillatorShape;

// How a comb resonator's loop is set: a signed feedback, or a decay time with a
// positive or negative loop sign; the comb law's own.
using CombFeedbackLaw = synth_core::CombFeedbackLaw;

// The waveform of an LFO node.
enum class LfoShape : std::uint8_t {
    Sine = 0,
    Triangle = 1,
};

// The response of a filter node.
enum class FilterMode : std::uint8_t {
    Lowpass = 0,
    Bandpass = 1,
    Highpass = 2,
};

// The response of a ladder filter node.
enum class EdgeFilterMode : std::uint8_t {
    Lowpass = 0,
    Highpass = 1,
};

// The operation of a math node.
enum class MathOperation : std::uint8_t {
    Add = 0,
    Subtract = 1,
    Multiply = 2,
    Minimum = 3,
    Maximum = 4,
    Absolute = 5,
    Clamp = 6,
};

// The law of a slew node: rates or time constants.
enum class CurveLaw : std::uint8_t {
    Linear = 0,
    Exponential = 1,
};

// How a function generator runs.
enum class FunctionMode : std::uint8_t {
    OneShot = 0,
    Gated = 1,
};

// How a spectral morph blends neighbouring frames.
enum class SpectralInterpolation : std::uint8_t {
    Polar = 0,
    Cartesian = 1,
};

// The shape of a node's source filter.
enum class SyncWaveShape : std::uint8_t {
    Triangle = 0,
    Cubic = 1,
};

// How an oscillator source renders its phase: point sampling, the 20-point
// reconstruction (FM sources) or the moment method (wavetable sources).
enum class PhaseSourceLaw : std::uint8_t {
    LegacyPoint = 0,
    Reconstructed20 = 1,
    Moment20 = 2,
};

// The legacy binary32 arithmetic of a feature or its binary64 form.
enum class NumericPrecision : std::uint8_t {
    LegacyF32 = 0,
    Binary64 = 1,
};

// The legacy binary32 phase or envelope law, or its accurate form.
enum class PhaseLawAccuracy : std::uint8_t {
    LegacyF32 = 0,
    Accurate = 1,
};

// The legacy binary32 control arithmetic, or the precise form.
enum class ControlPrecision : std::uint8_t {
    LegacyF32 = 0,
    Precise = 1,
};

// A node kind's original arithmetic, or its binary64 form.
enum class NodeNumerics : std::uint8_t {
    Original = 0,
    Binary64 = 1,
};

// The node graph's rate as a multiple of the output rate: 1, 2 or 4.
enum class RenderQuality : std::uint8_t {
    X1 = 0,
    X2 = 1,
    X4 = 2,
};

// What a sample asset's reads do past its edges: the prepared sample's own
// edge mode, with its texts.
using SampleLoopMode = synth_core::SampleLoopMode;

// How a sample asset's binary64 reductions are ordered.
enum class SampleReduction : std::uint8_t {
    OrderedF64 = 0,
    BalancedF64 = 1,
};

// The serialized text of each value, as a written patch holds it; the
// oscillator shapes' are the oscillator's own.
[[nodiscard]] inline std::string_view text_of(OscillatorShape value) noexcept {
    return serialize(value);
}
[[nodiscard]] std::string_view text_of(CombFeedbackLaw value) noexcept;
[[nodiscard]] std::string_view text_of(LfoShape value) noexcept;
[[nodiscard]] std::string_view text_of(FilterMode value) noexcept;
[[nodiscard]] std::string_view text_of(EdgeFilterMode value) noexcept;
[[nodiscard]] std::string_view text_of(MathOperation value) noexcept;
[[nodiscard]] std::string_view text_of(CurveLaw value) noexcept;
[[nodiscard]] std::string_view text_of(FunctionMode value) noexcept;
[[nodiscard]] std::string_view text_of(SpectralInterpolation value) noexcept;
[[nodiscard]] std::string_view text_of(SyncWaveShape value) noexcept;
[[nodiscard]] std::string_view text_of(PhaseSourceLaw value) noexcept;
[[nodiscard]] std::string_view text_of(NumericPrecision value) noexcept;
[[nodiscard]] std::string_view text_of(PhaseLawAccuracy value) noexcept;
[[nodiscard]] std::string_view text_of(ControlPrecision value) noexcept;
[[nodiscard]] std::string_view text_of(NodeNumerics value) noexcept;
[[nodiscard]] std::string_view text_of(RenderQuality value) noexcept;
[[nodiscard]] inline std::string_view text_of(SampleLoopMode value) noexcept {
    return serialize(value);
}
[[nodiscard]] std::string_view text_of(SampleReduction value) noexcept;

// True for a law at its legacy value 0 (left out of a written patch).
template <typename Law>
requires std::is_enum_v<Law>
[[nodiscard]] constexpr bool is_legacy(Law law) noexcept {
    return std::to_underlying(law) == 0;
}

// 1, 2 or 4.
[[nodiscard]] constexpr unsigned factor_of(RenderQuality quality) noexcept {
    return 1U << std::to_underlying(quality);
}

} // namespace synth_core::modular
