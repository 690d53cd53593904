// The two dispatchers of node evaluation, shared by its binary32 and
// binary64 entries.
#pragma once

#include <synth_core/synth/modular/nodes/state/node_runtime.hpp>
#include <synth_core/synth/modular/nodes/state/node_storage.hpp>

#include <algorithm>
#include <cmath>
#include <span>

namespace synth_core::modular::runtime {

// What a binary32 adapter is handed beyond its state and controls.
struct Binary32Frame {
    std::span<const float> inputs;
    bool controls_changed = false;
    const VoiceContext<float>* voice = nullptr;
    float internal_rate = 0.0f;
    bool clock = false;
    std::span<float> outputs;
};

// Runs the binary32 adapter of the node's kind on outputs already at 0.
[[nodiscard]] EvaluationResult dispatch_binary32(NodeStorage& storage,
                                                 const Binary32Frame& frame) noexcept;

// Runs the binary64 form of the node's kind under its controls, on outputs
// already at 0; false (nothing run) for a kind without one.
[[nodiscard]] bool dispatch_binary64(NodeStorage& storage, std::span<const double> inputs,
                                     const VoiceContext<double>& voice,
                                     std::span<double> outputs) noexcept;

} // namespace synth_core::modular::runtime

namespace synth_core::modular {

namespace node_runtime_detail {

template <typename Number>
[[nodiscard, gnu::always_inline]] inline Number sanitized_value(Number value) noexcept {
    constexpr auto limit = static_cast<Number>(NodeRuntime::output_limit);
    return std::isfinite(value) ? std::clamp(value, -limit, limit) : Number{0};
}

template <typename Number>
[[gnu::always_inline]] inline void sanitize(std::span<Number> outputs) noexcept {
    for (Number& value : outputs) {
        value = sanitized_value(value);
    }
}

// Zeros over a node's outputs; most kinds have one or two, which stores
// clear without a library call.
[[gnu::always_inline]] inline void clear_outputs(std::span<float> outputs) noexcept {
    switch (outputs.size()) {
    case 0:
        return;
    case 1:
        outputs[0] = 0.0f;
        return;
    case 2:
        outputs[0] = 0.0f;
        outputs[1] = 0.0f;
        return;
    default:
        std::fill(outputs.begin(), outputs.end(), 0.0f);
        return;
    }
}

// NodeRuntime::evaluate_native_node's body, inline for the graph step's
// loop: the outputs cleared, the kind's adapter, the outputs clamped (or
// cleared again on a failure).
[[nodiscard, gnu::always_inline]] inline EvaluationResult
evaluate_binary32(NodeStorage& storage, std::span<const float> inputs, bool controls_changed,
                  const VoiceContext<float>& voice, float internal_rate, bool clock,
                  std::span<float> outputs) noexcept {
    clear_outputs(outputs);
    const EvaluationResult result = runtime::dispatch_binary32(
        storage, {inputs, controls_changed, &voice, internal_rate, clock, outputs});
    if (!result) {
        clear_outputs(outputs);
        return result;
    }
    sanitize(outputs);
    return result;
}

} // namespace node_runtime_detail

} // namespace synth_core::modular
