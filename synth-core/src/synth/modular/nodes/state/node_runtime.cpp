// Node evaluation: the binary32 dispatcher, the binary32 entry and the
// binary64 entry with its conversion path.
#include "synth/modular/nodes/state/node_runtime_parts.hpp"

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>

namespace synth_core::modular {
namespace {

// The output of a single-output kind.
[[nodiscard]] float& first_output(const runtime::Binary32Frame& frame) noexcept {
    // outputs[0] is an unchecked access, so an empty span has to be stopped here.
    LUTMORA_INVARIANT(!frame.outputs.empty(), "a node kind has its output");
    return frame.outputs[0];
}

// The clock a voice without a transport reads: stopped at the start.
constexpr TransportClock idle_transport{.running = false};

} // namespace

// Infinity becomes 0 rather than the limit, because the finite test comes before the clamp; NaN
// becomes 0 as well.
float NodeRuntime::sanitized(float value) noexcept {
    return node_runtime_detail::sanitized_value(value);
}

double NodeRuntime::sanitized(double value) noexcept {
    return node_runtime_detail::sanitized_value(value);
}

// Selects the adapter by storage kind and hands it the stored binary32 controls. The caller must
// have cleared the outputs and must clamp them afterwards, as nothing here does either. Of all the
// cases only the wavetable source can return an error. frame.voice must not be null, since several
// cases read through it without a test.
EvaluationResult runtime::dispatch_binary32(NodeStorage& storage,
                                            const Binary32Frame& frame) noexcept {
    // This span is empty when the storage layout keeps no binary32 copy of the controls, so the
    // kinds that run here depend on a layout that does.
    std::span<const float> controls = storage.controls.binary32;
    NodeState& state = storage.state;
    switch (state.kind()) {
    case StorageKind::Oscillator:
        first_output(frame) = state.as<StorageKind::Oscillator>().process(frame.inputs, controls);
        return {};
    case StorageKind::Lfo:
        first_output(frame) = state.as<StorageKind::Lfo>().process(controls);
        return {};
    case StorageKind::Envelope:
        LUTMORA_INVARIANT(!frame.inputs.empty(), "an envelope node has its gate input");
        // The envelope is told only whether the node has a modulation overlay, not what is in it.
        first_output(frame) = state.as<StorageKind::Envelope>().process(
            controls, storage.controls.overlay.has_value(), frame.inputs[0]);
        return {};
    case StorageKind::Filter:
        first_output(frame) =
            state.as<StorageKind::Filter>().process(controls, frame.inputs, frame.voice->note);
        return {};
    case StorageKind::StateVariableFilter:
        // Kinds that may fill several outputs are given the whole span and write to it themselves,
        // while single-output kinds return a value that is stored through first_output. The arrow
        // marks states held behind a pointer.
        state.as<StorageKind::StateVariableFilter>()->process(controls, frame.inputs, frame.outputs,
                                                              frame.voice->note);
        return {};
    case StorageKind::LadderFilter:
        state.as<StorageKind::LadderFilter>().process(controls, frame.inputs, frame.voice->note,
                                                      frame.outputs);
        return {};
    case StorageKind::FilterBank:
        state.as<StorageKind::FilterBank>()->process(controls, frame.inputs, frame.voice->note,
                                                     frame.outputs);
        return {};
    case StorageKind::WhiteNoise:
        LUTMORA_INVARIANT(!controls.empty(), "a noise node has its level");
        first_output(frame) = state.as<StorageKind::WhiteNoise>().next(controls[0]);
        return {};
    case StorageKind::SampleHold:
        LUTMORA_INVARIANT(frame.inputs.size() >= 2, "a sample and hold has its two inputs");
        first_output(frame) =
            state.as<StorageKind::SampleHold>().process(frame.inputs[0], frame.inputs[1]);
        return {};
    case StorageKind::SampleHoldBank:
        state.as<StorageKind::SampleHoldBank>()->process(frame.inputs, controls, frame.outputs);
        return {};
    case StorageKind::Slew:
        state.as<StorageKind::Slew>().process(frame.inputs, controls, frame.outputs);
        return {};
    case StorageKind::SequentialSwitch:
        state.as<StorageKind::SequentialSwitch>().process(frame.inputs, controls, frame.outputs);
        return {};
    case StorageKind::StepSequencer: {
        // Two outputs are written by index below, so the check asks for two rather than the one
        // that first_output needs.
        LUTMORA_INVARIANT(frame.outputs.size() >= 2, "a step sequencer has its value and gate");
        const StepClockOutput step = state.as<StorageKind::StepSequencer>().process(
            frame.inputs, controls, frame.clock, frame.internal_rate);
        frame.outputs[0] = step.value;
        frame.outputs[1] = step.gate;
        return {};
    }
    case StorageKind::MusicalClock: {
        const TransportClock* transport = frame.voice->transport;
        // A voice may have no transport. The stopped idle clock then stands in, so the node is
        // still processed and gets a valid reference.
        state.as<StorageKind::MusicalClock>().process(
            transport != nullptr ? *transport : idle_transport, controls, frame.outputs);
        return {};
    }
    case StorageKind::ControlSequencer:
        state.as<StorageKind::ControlSequencer>()->process(frame.inputs, controls, frame.outputs);
        return {};
    case StorageKind::TriggerDelay:
        state.as<StorageKind::TriggerDelay>()->process(frame.inputs, controls, frame.outputs);
        return {};
    case StorageKind::Wavefolder:
        state.as<StorageKind::Wavefolder>().process(frame.inputs, controls, frame.outputs);
        return {};
    case StorageKind::PhaseSource:
        // The rate is passed whatever the source's law, but a Reconstructed20 source ignores it
        // and uses the one it was built with.
        first_output(frame) = state.as<StorageKind::PhaseSource>().process(frame.inputs, controls,
                                                                           frame.internal_rate);
        return {};
    case StorageKind::WavetableSource: {
        // Only the checked path reaches a Moment20 source: graph evaluation
        // refuses a checked node on the ordinary one.
        WavetableSourceNode& source = state.as<StorageKind::WavetableSource>();
        // The legacy read returns a plain float and has no error to report; the other law returns
        // an expected value, which has to be tested before it is used.
        if (source.law() == PhaseSourceLaw::LegacyPoint) {
            first_output(frame) =
                source.process_legacy(frame.inputs, controls, frame.internal_rate);
            return {};
        }
        const std::expected<float, phase_reconstruction::MomentSourceError> sample =
            source.process_moment20(frame.inputs, controls, frame.internal_rate);
        // An error leaves before the output is written, so the output still holds the caller's
        // zero.
        if (!sample) {
            return std::unexpected(sample.error());
        }
        first_output(frame) = *sample;
        return {};
    }
    case StorageKind::SyncOscillator:
        state.as<StorageKind::SyncOscillator>()->process(frame.inputs, controls, frame.outputs);
        return {};
    case StorageKind::MultiWaveOscillator:
        state.as<StorageKind::MultiWaveOscillator>()->process(frame.inputs, controls,
                                                              frame.outputs);
        return {};
    case StorageKind::CombResonator:
        state.as<StorageKind::CombResonator>()->process(frame.inputs, controls, frame.outputs);
        return {};
    case StorageKind::ShapedNoise:
        state.as<StorageKind::ShapedNoise>()->process(frame.inputs, controls, frame.outputs);
        return {};
    case StorageKind::UnitDelay:
        // The dispatcher publishes and stores its value; evaluation leaves
        // its outputs at 0.
        return {};
    case StorageKind::Utility:
        state.as<StorageKind::Utility>().process(frame.inputs, controls, *frame.voice,
                                                 frame.outputs);
        return {};
    case StorageKind::Additive:
        // controls_changed goes to this kind, the spectral morph and the contour envelope; the
        // other adapters called here are not given it.
        first_output(frame) = state.as<StorageKind::Additive>().process(
            frame.inputs, controls, frame.controls_changed, frame.internal_rate);
        return {};
    case StorageKind::SpectralMorph:
        first_output(frame) = state.as<StorageKind::SpectralMorph>()->process(
            frame.inputs, controls, frame.controls_changed, frame.internal_rate);
        return {};
    case StorageKind::ContourEnvelope:
        LUTMORA_INVARIANT(!frame.inputs.empty(), "a contour envelope has its gate input");
        first_output(frame) = state.as<StorageKind::ContourEnvelope>()->process(
            controls, frame.controls_changed, frame.inputs[0]);
        return {};
    case StorageKind::FunctionGenerator:
        state.as<StorageKind::FunctionGenerator>()->process(frame.inputs, controls, frame.outputs);
        return {};
    case StorageKind::Unison:
        state.as<StorageKind::Unison>()->process(frame.inputs, controls, frame.outputs);
        return {};
    // dispatch_binary64 takes every NativeFm node, so evaluate_node never brings one here. Only a
    // caller that enters through the binary32 side could.
    case StorageKind::NativeFm:
        LUTMORA_INVARIANT(false, "native FM requires the validated wide entry");
        return {};
    // dispatch_binary64 declines these two when the node has no binary64 controls, and
    // evaluate_node then falls through to this refusal.
    case StorageKind::PreciseLadderFilter:
    case StorageKind::PreciseStateVariableFilter:
        LUTMORA_INVARIANT(false, "native wide filter cannot enter binary32 dispatcher");
        return {};
    case StorageKind::WideValue:
        LUTMORA_INVARIANT(false, "wide value state requires precise signal dispatch");
        return {};
    case StorageKind::NativeFunction:
        LUTMORA_INVARIANT(false, "native function cannot enter binary32 dispatcher");
        return {};
    // These two kinds are named only so that they reach the invariant below. As the switch has no
    // default label, a compiler's switch warnings can still point out a kind that was added to the
    // enum without a case here.
    case StorageKind::SamplePlayer:
    case StorageKind::Granular:
        break;
    }
    LUTMORA_INVARIANT(false, "the storage plan admits only the kinds whose states exist");
    return {};
}

// The out-of-line entry to the inline body. It clears and clamps the outputs itself, which is why
// the checked branch of evaluate_node does neither around this call.
EvaluationResult NodeRuntime::evaluate_native_node(NodeStorage& storage,
                                                   std::span<const float> inputs,
                                                   bool controls_changed,
                                                   const VoiceContext<float>& voice,
                                                   float internal_rate, bool clock,
                                                   std::span<float> outputs) noexcept {
    return node_runtime_detail::evaluate_binary32(storage, inputs, controls_changed, voice,
                                                  internal_rate, clock, outputs);
}

// Tries the binary64 form first. If the kind has none, the inputs and voice are rounded to
// binary32, the binary32 adapter runs in the scratch spans and its outputs are widened back. The
// scratch spans must be at least as long as the inputs and outputs.
EvaluationResult NodeRuntime::evaluate_node(
    NodeStorage& storage, std::span<const double> inputs, bool controls_changed,
    const VoiceContext<double>& voice, float internal_rate, bool clock, std::span<double> outputs,
    std::span<float> input_scratch, std::span<float> output_scratch, bool checked) noexcept {
    // Both dispatchers expect outputs already at 0, and an adapter may leave some unwritten. These
    // zeros are also what the caller sees if the conversion path fails.
    std::fill(outputs.begin(), outputs.end(), 0.0);
    // The binary64 forms report no errors, so true means the node has run and only the clamp
    // remains. False means nothing has run, so the conversion path can start without processing
    // the node twice.
    if (runtime::dispatch_binary64(storage, inputs, voice, outputs)) {
        node_runtime_detail::sanitize(outputs);
        return {};
    }
    // The conversion path: the binary32 adapter on rounded inputs.
    LUTMORA_INVARIANT(inputs.size() <= input_scratch.size(), "compiled adapter input span");
    LUTMORA_INVARIANT(outputs.size() <= output_scratch.size(), "compiled adapter output span");
    // The scratch spans may be longer than this node needs. Cutting them to size gives the adapter
    // the node's true port counts, which its invariants test, and keeps the transforms within
    // bounds.
    const std::span<float> narrow_inputs = input_scratch.first(inputs.size());
    const std::span<float> narrow_outputs = output_scratch.first(outputs.size());
    // Precision is lost at this step: a binary64 0.1 becomes about 0.1000000015.
    std::transform(inputs.begin(), inputs.end(), narrow_inputs.begin(),
                   [](double value) { return static_cast<float>(value); });
    // The frame holds a pointer to this local copy, so the copy has to live until the dispatcher
    // has returned.
    const VoiceContext<float> narrow_voice = narrowed(voice);
    EvaluationResult result;
    if (checked) {
        result = evaluate_native_node(storage, narrow_inputs, controls_changed, narrow_voice,
                                      internal_rate, clock, narrow_outputs);
    } else {
        // A node stored for checked rendering must not take the ordinary branch, and this stops it
        // before its adapter can touch the state.
        LUTMORA_INVARIANT(storage.render_mode != RenderMode::Checked,
                          "Moment20 uses checked graph rendering");
        // dispatch_binary32 does not clear its outputs, and the scratch still holds whatever an
        // earlier use left there.
        std::fill(narrow_outputs.begin(), narrow_outputs.end(), 0.0f);
        result =
            runtime::dispatch_binary32(storage, {narrow_inputs, controls_changed, &narrow_voice,
                                                 internal_rate, clock, narrow_outputs});
        node_runtime_detail::sanitize(narrow_outputs);
    }
    // Returning before the widening leaves the outputs at the zeros written on entry, so a failed
    // node contributes silence along with its error.
    if (!result) {
        return result;
    }
    // Every float has an exact binary64 value, so widening adds no rounding.
    std::transform(narrow_outputs.begin(), narrow_outputs.end(), outputs.begin(),
                   [](float value) { return static_cast<double>(value); });
    // The clamp runs again with the limit in binary64, which may differ from its binary32 rounding
    // used on the narrow outputs.
    node_runtime_detail::sanitize(outputs);
    return result;
}

} // namespace synth_core::modular
