// The precision facts of a compiled node that storage planning reads: in a
// binary64-signal graph, whether the node's kind has a binary64 form, the
// law its controls are evaluated in, and what an oscillator outputs.
//
// By precision class:
//   utility (performance, mixer, math, constant, output), vca, slew, sample
//   and hold, sample-and-hold bank, sequential switch, unit delay
//                 binary64 form, controls in the parameter law;
//   oscillator    the same for numerics 2 and 3 (binary64 tuning);
//   FM, filter (state variable, ladder), function generator
//                 the same when their numerics byte is binary64;
//   other         neither.
// In a binary32-signal graph every flag and the control law are 0.
#pragma once

#include <synth_core/synth/modular/compile/compiled_node.hpp>

#include <cstdint>

namespace synth_core::modular {

// What an oscillator node outputs; the other kinds are no oscillator.
enum class OscillatorOutput : std::uint8_t {
    Rounded = 0,  // numerics 0 to 2: a binary32 sample
    Binary64 = 1, // numerics 3, binary64 precision
    NotAnOscillator = 2,
};

struct NodeStoragePrecision {
    bool binary64_signals = false;
    NumericPrecision parameter = NumericPrecision::LegacyF32;
    bool binary64_form = false;
    NumericPrecision control = NumericPrecision::LegacyF32;
    OscillatorOutput oscillator = OscillatorOutput::Rounded;

    [[nodiscard]] static NodeStoragePrecision of(const CompiledNode& node) noexcept;

    friend constexpr bool operator==(const NodeStoragePrecision&,
                                     const NodeStoragePrecision&) = default;
};

} // namespace synth_core::modular
