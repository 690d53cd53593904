// The binary64 forms node evaluation runs directly in binary64 graphs, by
// the node's storage kind and controls.
#include "synth/modular/nodes/state/node_runtime_parts.hpp"

#include <base_core/invariant.hpp>

namespace synth_core::modular {

// Signals are binary64 in every case here, while the controls are the binary64 values if the node
// keeps them and the binary32 ones otherwise. Each refusal returns before the state or the outputs
// are touched, which evaluate_node relies on when it then runs the binary32 adapter on the same
// node.
bool runtime::dispatch_binary64(NodeStorage& storage, std::span<const double> inputs,
                                const VoiceContext<double>& voice,
                                std::span<double> outputs) noexcept {
    const std::optional<std::vector<double>>& wide = storage.controls.binary64;
    const std::span<const float> narrow = storage.controls.binary32;
    NodeState& state = storage.state;
    switch (state.kind()) {
    case StorageKind::Oscillator: {
        OscillatorNode& oscillator = state.as<StorageKind::Oscillator>();
        // The oscillator has binary64 forms for these two numerics laws only. Under the others it
        // must go to the conversion path, so the law is tested before anything is processed.
        if (oscillator.numerics() != OscillatorNumerics::Binary64Tuning &&
            oscillator.numerics() != OscillatorNumerics::Binary64Precision) {
            return false;
        }
        LUTMORA_INVARIANT(!outputs.empty(), "an oscillator node has its output");
        // Both calls carry the same inputs, and the type of the controls picks the overload.
        // Binary32 controls do not narrow the signals.
        outputs[0] = wide ? oscillator.process_binary64(inputs, *wide)
                          : oscillator.process_binary64(inputs, narrow);
        return true;
    }
    case StorageKind::NativeFm: {
        NativeFmNode& fm = *state.as<StorageKind::NativeFm>();
        LUTMORA_INVARIANT(!outputs.empty(), "an FM operator has its output");
        outputs[0] = wide ? fm.process(inputs, *wide) : fm.process(inputs, narrow);
        return true;
    }
    case StorageKind::Slew:
        if (wide) {
            state.as<StorageKind::Slew>().process_binary64(inputs, *wide, outputs);
        } else {
            state.as<StorageKind::Slew>().process_binary64(inputs, narrow, outputs);
        }
        return true;
    case StorageKind::WideValue:
        if (wide) {
            state.as<StorageKind::WideValue>().process(inputs, *wide, outputs);
        } else {
            // This kind has a separate method for binary32 controls rather than an overload, so
            // the two branches have to be kept in step.
            state.as<StorageKind::WideValue>().process_binary32_controls(inputs, narrow, outputs);
        }
        return true;
    case StorageKind::Utility:
        if (wide) {
            state.as<StorageKind::Utility>().process_binary64(inputs, *wide, voice, outputs);
        } else {
            // Only the controls are binary32 here; inputs, voice and outputs stay binary64.
            state.as<StorageKind::Utility>().process_binary64_signals(inputs, narrow, voice,
                                                                      outputs);
        }
        return true;
    // The precise filters always keep binary64 controls; without them they
    // take the conversion path, which refuses them.
    case StorageKind::PreciseLadderFilter:
        if (!wide) {
            return false;
        }
        // The note comes from the binary64 voice, so it has not been rounded as it would be on the
        // conversion path.
        state.as<StorageKind::PreciseLadderFilter>().process(*wide, inputs, outputs, voice.note);
        return true;
    case StorageKind::PreciseStateVariableFilter:
        if (!wide) {
            return false;
        }
        state.as<StorageKind::PreciseStateVariableFilter>()->process(*wide, inputs, outputs,
                                                                     voice.note);
        return true;
    case StorageKind::NativeFunction:
        if (wide) {
            state.as<StorageKind::NativeFunction>()->process_precise(inputs, *wide, outputs);
        } else {
            state.as<StorageKind::NativeFunction>()->process_precise(inputs, narrow, outputs);
        }
        return true;
    // Every other kind has no binary64 form, and false sends it to the binary32 adapter.
    default:
        return false;
    }
}

} // namespace synth_core::modular
