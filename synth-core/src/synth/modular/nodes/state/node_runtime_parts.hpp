// The two dispatchers of node evaluation, shared by its binary32 and
// binary64 entries.
#pragma once

#include <synth_core/synth/modular/nodes/state/node_runtime.hpp>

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
