// Evaluating one node for one frame: its kind's adapter run on its own
// state, with its controls already smoothed and modulated for the frame,
// and every output sanitised (not finite gives 0, the rest clamped to
// ±1,000,000).
//
// `evaluate_native_node` runs the binary32 adapter of the node's storage
// kind (binary32 graphs, and the checked conversion path of binary64 ones).
// `evaluate_node` serves binary64 graphs: a kind with a binary64 form under
// the node's controls runs it directly (the oscillator under laws 2 and 3,
// the slew, the wide value node, the utility node); every other kind runs
// its binary32 adapter on its inputs and voice context rounded to binary32
// through the caller's scratch spans, its outputs widened back. The
// conversion path of the ordinary render never runs a node that renders
// checked ("Moment20 uses checked graph rendering"); on the checked path a
// failure comes back unchanged with every output at 0.
//
// Neither allocates, locks or waits.
#pragma once

#include <synth_core/synth/modular/nodes/state/voice_context.hpp>
#include <synth_core/synth/phase_reconstruction/moment_source_error.hpp>

#include <expected>
#include <span>

namespace synth_core::modular {

struct NodeStorage;

// A frame's evaluation: success, or the failure of a moment source (the
// only one a node reports at render time).
using EvaluationResult = std::expected<void, phase_reconstruction::MomentSourceError>;

struct NodeRuntime {
    // The bound every output is clamped to.
    static constexpr double output_limit = 1'000'000.0;

    // A value as an output leaves a node: 0 when not finite, else clamped
    // to ±output_limit.
    [[nodiscard]] static float sanitized(float value) noexcept;
    [[nodiscard]] static double sanitized(double value) noexcept;

    // One frame of a binary64 graph. `inputs` and `outputs` are the node's
    // ports; the scratch spans must hold its inputs and outputs ("compiled
    // adapter input span", "compiled adapter output span"); `checked` is
    // true on the staged render path.
    [[nodiscard]] static EvaluationResult
    evaluate_node(NodeStorage& storage, std::span<const double> inputs, bool controls_changed,
                  const VoiceContext<double>& voice, float internal_rate, bool clock,
                  std::span<double> outputs, std::span<float> input_scratch,
                  std::span<float> output_scratch, bool checked) noexcept;

    // One frame of the node's binary32 adapter. A kind that runs only in
    // binary64 graphs is a program fault with its sentence: "native FM
    // requires the validated wide entry", "native wide filter cannot enter
    // binary32 dispatcher", "wide value state requires precise signal
    // dispatch", "native function cannot enter binary32 dispatcher".
    [[nodiscard]] static EvaluationResult
    evaluate_native_node(NodeStorage& storage, std::span<const float> inputs, bool controls_changed,
                         const VoiceContext<float>& voice, float internal_rate, bool clock,
                         std::span<float> outputs) noexcept;
};

} // namespace synth_core::modular
