// Checkpoint copies between twin voices: the twins test, the node storages
// and the voice's own render state, and one row per storage kind.
#include <synth_core/synth/modular/nodes/checkpoint/state_copy.hpp>

#include <synth_core/synth/modular/nodes/state/node_storage.hpp>
#include <synth_core/synth/modular/runtime/voice/modular_voice.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace synth_core::modular {
namespace checkpoint_state {

// A state that is plain data: one assignment is its field-for-field copy
// and allocates nothing.
template <typename State>
void assign(State& destination, const State& source) noexcept {
    static_assert(std::is_trivially_copyable_v<State>);
    destination = source;
}

// The per-kind copies, one row per storage kind whose state exists; a kind
// whose state is still to come has no row (the storage plan refuses it, so
// no twin holds one). A new kind's row calls the copy that lives beside its
// state, after checking the law its kind may hold in several forms.

// 0: the tuning cache and the band-limited oscillator of its numerics.
void copy(OscillatorNode& destination, const OscillatorNode& source) noexcept {
    LUTMORA_INVARIANT(destination.numerics() == source.numerics(),
                      "internal error: entered unreachable code: checkpoint oscillator numerics");
    assign(destination, source);
}
// 1, 2: the sync law's form and filter are checked by the node's copy.
void copy(SyncOscillatorNode& destination, const SyncOscillatorNode& source) noexcept {
    destination.copy_from(source);
}
void copy(MultiWaveNode& destination, const MultiWaveNode& source) noexcept {
    destination.copy_from(source);
}
// 3
void copy(WavefolderNode& destination, const WavefolderNode& source) noexcept {
    destination.copy_from(source);
}
// 4
void copy(CombNode& destination, const CombNode& source) noexcept {
    destination.copy_from(source);
}
// 5, 6: the phase-source law is checked by the operator's copy.
void copy(SourceNode& destination, const SourceNode& source) noexcept {
    destination.copy_from(source);
}
void copy(NativeFmNode& destination, const NativeFmNode& source) noexcept {
    destination.copy_from(source);
}
// 7: its partial count and optional block are checked by the bank's copy.
void copy(AdditivePartialNode& destination, const AdditivePartialNode& source) noexcept {
    destination.copy_state_from(source);
}
// 8: the source law and the Moment20 work area are checked by the node's
// copy.
void copy(WavetableSourceNode& destination, const WavetableSourceNode& source) noexcept {
    destination.copy_from(source);
}
// 9: the whole phase state of one phase law.
void copy(LfoNode& destination, const LfoNode& source) noexcept {
    LUTMORA_INVARIANT((destination.legacy() == nullptr) == (source.legacy() == nullptr),
                      "internal error: entered unreachable code: checkpoint LFO phase law");
    assign(destination, source);
}
// 10: stage, level and counters of one envelope law.
void copy(EnvelopeAdapter& destination, const EnvelopeAdapter& source) noexcept {
    LUTMORA_INVARIANT(destination.law().law() == source.law().law(),
                      "internal error: entered unreachable code: checkpoint envelope law is bound "
                      "by its Program");
    assign(destination, source);
}
// 11 to 15: integrator and stage memories with their cached coefficients.
void copy(SvfNode& destination, const SvfNode& source) noexcept {
    assign(destination, source);
}
void copy(StateVariableFilterNode& destination, const StateVariableFilterNode& source) noexcept {
    assign(destination, source);
}
void copy(LadderFilterNode& destination, const LadderFilterNode& source) noexcept {
    assign(destination, source);
}
void copy(PreciseLadderFilterNode& destination, const PreciseLadderFilterNode& source) noexcept {
    assign(destination, source);
}
void copy(PreciseStateVariableFilterNode& destination,
          const PreciseStateVariableFilterNode& source) noexcept {
    assign(destination, source);
}
// 16: every band's state and the gain cache.
void copy(BankAdapter& destination, const BankAdapter& source) noexcept {
    assign(destination, source);
}
// 17
void copy(WhiteNoise& destination, const WhiteNoise& source) noexcept {
    assign(destination, source);
}
// 18: the spectrum law is checked by the noise's copy.
void copy(NoiseNode& destination, const NoiseNode& source) noexcept {
    destination.copy_from(source);
}
// 19, 20
void copy(SampleHold<float>& destination, const SampleHold<float>& source) noexcept {
    assign(destination, source);
}
void copy(SampleHoldBankNode& destination, const SampleHoldBankNode& source) noexcept {
    assign(destination, source);
}
// 21
void copy(SlewNode& destination, const SlewNode& source) noexcept {
    assign(destination, source);
}
// 22, 23
void copy(StepClockNode& destination, const StepClockNode& source) noexcept {
    destination.copy_from(source);
}
void copy(MusicalClockNode& destination, const MusicalClockNode& source) noexcept {
    destination.copy_from(source);
}
// 24
void copy(SwitchNode& destination, const SwitchNode& source) noexcept {
    assign(destination, source);
}
// 25, 26
void copy(ControlSequenceNode& destination, const ControlSequenceNode& source) noexcept {
    destination.copy_from(source);
}
void copy(TriggerDelayNode& destination, const TriggerDelayNode& source) noexcept {
    destination.copy_from(source);
}
// 27
void copy(UnitDelayValue<float>& destination, const UnitDelayValue<float>& source) noexcept {
    assign(destination, source);
}
// 28: the family member is checked by the node's copy.
void copy(WideValueNode& destination, const WideValueNode& source) noexcept {
    destination.copy_state_from(source);
}
// 29: the utility kind is checked by the node's copy.
void copy(UtilityNode& destination, const UtilityNode& source) noexcept {
    destination.copy_state_from(source);
}
// 30
void copy(ContourNode& destination, const ContourNode& source) noexcept {
    destination.copy_state_from(source);
}
// 31, 32: the engine's form is checked by the node's copy.
void copy(MsegNode& destination, const MsegNode& source) noexcept {
    destination.copy_state_from(source);
}
// 33: the spectrum the twins read is checked by the bank's copy.
void copy(SpectralBankNode& destination, const SpectralBankNode& source) noexcept {
    destination.copy_from(source);
}
// 36: the voice count is checked by the bank's copy.
void copy(UnisonNode& destination, const UnisonNode& source) noexcept {
    destination.copy_state_from(source);
}

// A kind whose state is still to come: no voice builds one.
template <StorageKind Kind>
void copy(StagedState<Kind>& /*destination*/, const StagedState<Kind>& /*source*/) noexcept {
    LUTMORA_INVARIANT(false, "internal error: entered unreachable code: checkpoint node kind");
}

// A boxed state is copied in its box.
template <typename State>
void copy(std::unique_ptr<State>& destination, const std::unique_ptr<State>& source) noexcept {
    LUTMORA_INVARIANT(destination != nullptr && source != nullptr,
                      "a boxed node state is built with its storage");
    copy(*destination, *source);
}

template <std::size_t... Kinds>
void copy_kind(NodeStateVariant& destination, const NodeStateVariant& source,
               std::index_sequence<Kinds...> /*kinds*/) noexcept {
    const std::size_t kind = source.index();
    static_cast<void>(
        ((kind == Kinds ? (copy(std::get<Kinds>(destination), std::get<Kinds>(source)), true)
                        : false) ||
         ...));
}

// The two binary32 tables and a twin's list of values: of one length.
template <typename Value>
void copy_values(std::vector<Value>& destination, const std::vector<Value>& source) noexcept {
    LUTMORA_INVARIANT(destination.size() == source.size(),
                      "internal error: entered unreachable code: checkpoint construction shape");
    std::copy(source.begin(), source.end(), destination.begin());
}

void copy_smoothers(SmootherStorage& destination, const SmootherStorage& source) noexcept {
    if (destination.form() != source.form()) {
        const bool compensated =
            destination.form() == SmootherForm::Precise || source.form() == SmootherForm::Precise;
        LUTMORA_INVARIANT(!compensated,
                          "internal error: entered unreachable code: checkpoint target precision");
        LUTMORA_INVARIANT(false, "internal error: entered unreachable code: checkpoint "
                                 "construction precision");
    }
    std::visit(
        [&source](auto& records) {
            using Records = std::decay_t<decltype(records)>;
            const Records& twin = std::get<Records>(source.records);
            LUTMORA_INVARIANT(twin.size() >= records.size(),
                              "internal error: entered unreachable code: checkpoint construction "
                              "shape");
            std::copy_n(twin.begin(), records.size(), records.begin());
        },
        destination.records);
}

// The voice's scalar render state: note serial, transport, pitch caches,
// pitch offset and its smoother, settings and their smoothers, note,
// velocity, fade and flags.
void copy_scalars(ModularVoice& destination, const ModularVoice& source) noexcept {
    destination.note_serial_valid = source.note_serial_valid;
    destination.note_serial = source.note_serial;
    destination.transport = source.transport;
    destination.note_pitch = source.note_pitch;
    destination.frequency = source.frequency;
    destination.pitch_offset_smoother = source.pitch_offset_smoother;
    destination.pitch_offset_setting = source.pitch_offset_setting;
    destination.key_frequency = source.key_frequency;
    destination.pitch_offset = source.pitch_offset;
    destination.settings = source.settings;
    destination.gain_smoother = source.gain_smoother;
    destination.velocity_amount_smoother = source.velocity_amount_smoother;
    destination.note = source.note;
    destination.velocity = source.velocity;
    destination.fade_gain = source.fade_gain;
    destination.fade_factor = source.fade_factor;
    destination.sounding_after_render = source.sounding_after_render;
    destination.pitch_offset_active = source.pitch_offset_active;
    destination.gate = source.gate;
    destination.fading = source.fading;
}

} // namespace checkpoint_state

std::string_view NodeCheckpoint::kind_mismatch_text(StorageKind source) noexcept {
    switch (source) {
    case StorageKind::NativeFm:
        return "internal error: entered unreachable code: checkpoint native FM law";
    case StorageKind::PreciseLadderFilter:
    case StorageKind::PreciseStateVariableFilter:
        return "internal error: entered unreachable code: checkpoint filter law";
    case StorageKind::WideValue:
        return "internal error: entered unreachable code: checkpoint signal precision";
    case StorageKind::NativeFunction:
        return "internal error: entered unreachable code: checkpoint function law";
    default:
        return "internal error: entered unreachable code: checkpoint node kind";
    }
}

void NodeCheckpoint::copy_state(NodeState& destination, const NodeState& source) noexcept {
    LUTMORA_INVARIANT(destination.kind() == source.kind(), kind_mismatch_text(source.kind()));
    checkpoint_state::copy_kind(destination.value, source.value,
                                std::make_index_sequence<storage_kind_count>{});
}

void NodeCheckpoint::copy_storage(NodeStorage& destination, const NodeStorage& source) noexcept {
    NodeControls& controls = destination.controls;
    const NodeControls& twin = source.controls;
    checkpoint_state::copy_smoothers(controls.smoothers, twin.smoothers);
    checkpoint_state::copy_values(controls.binary32, twin.binary32);
    LUTMORA_INVARIANT(controls.binary64.has_value() == twin.binary64.has_value(),
                      "internal error: entered unreachable code: checkpoint parameter domain");
    if (controls.binary64) {
        checkpoint_state::copy_values(*controls.binary64, *twin.binary64);
    }
    controls.pending.first = twin.pending.first;
    checkpoint_state::copy_values(controls.pending.further, twin.pending.further);
    controls.pending.summary = twin.pending.summary;
    LUTMORA_INVARIANT(controls.overlay.has_value() == twin.overlay.has_value(),
                      "internal error: entered unreachable code: checkpoint construction shape");
    if (controls.overlay) {
        controls.overlay->copy_state_from(*twin.overlay);
    }
    copy_state(destination.state, source.state);
}

bool NodeCheckpoint::copy_state_from(ModularVoice& destination,
                                     const ModularVoice& source) noexcept {
    if (destination.layout_identity() != source.layout_identity()) {
        return false;
    }
    const std::size_t nodes = std::min(destination.nodes.size(), source.nodes.size());
    for (std::size_t node = 0; node < nodes; ++node) {
        copy_storage(destination.nodes[node], source.nodes[node]);
    }
    checkpoint_state::copy_values(destination.signal_slots, source.signal_slots);
    checkpoint_state::copy_values(destination.input_scratch, source.input_scratch);

    LUTMORA_INVARIANT((destination.wide_carrier == nullptr) == (source.wide_carrier == nullptr),
                      "internal error: entered unreachable code: same program binds graph signal "
                      "domain");
    if (destination.wide_carrier) {
        destination.wide_carrier->copy_from(*source.wide_carrier);
    }
    LUTMORA_INVARIANT(destination.transport_ring.has_value() == source.transport_ring.has_value(),
                      "internal error: entered unreachable code: same program and resources bind "
                      "transport shape");
    if (destination.transport_ring) {
        destination.transport_ring->copy_from(*source.transport_ring);
    }
    LUTMORA_INVARIANT((destination.glide == nullptr) == (source.glide == nullptr),
                      "internal error: entered unreachable code: same program binds play mode");
    if (destination.glide) {
        checkpoint_state::assign(*destination.glide, *source.glide);
    }

    destination.graph_return.copy_state_from(source.graph_return);
    LUTMORA_INVARIANT(destination.envelope.law() == source.envelope.law(),
                      "internal error: entered unreachable code: checkpoint envelope law is bound "
                      "by its Program");
    checkpoint_state::assign(destination.envelope, source.envelope);

    checkpoint_state::copy_scalars(destination, source);
    checkpoint_state::assign(destination.lanes, source.lanes);
    return true;
}

VoiceLayoutIdentity ModularVoice::layout_identity() const noexcept {
    return {patch.get(), owner.get(), std::bit_cast<std::uint32_t>(source_rate),
            std::bit_cast<std::uint32_t>(graph_rate)};
}

bool ModularVoice::copy_state_from(const ModularVoice& source) noexcept {
    return NodeCheckpoint::copy_state_from(*this, source);
}

} // namespace synth_core::modular
