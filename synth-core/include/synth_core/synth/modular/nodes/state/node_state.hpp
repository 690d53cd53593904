// The run-time state of one node in one voice: one alternative per storage
// kind, at the kind's number (StorageKind, 0 to 36), the numbering every
// record of a kind shares (storage rows, states, checkpoint copies). A kind
// whose state does not exist yet holds its StagedState: the storage plan
// refuses such a node, so no voice ever builds one.
//
// Where a new node kind goes (each entry names what it is, not a slot):
//   1. its state and adapter: a header and source in the folder of its
//      craft (nodes/adapters/<kind>, nodes/<kind>/), tested on their own in
//      tests/modular_<kind>_test.cpp, with its frames in
//      tests/modular_node_kinds_realtime_test.cpp;
//   2. its alternative below, in place of its StagedState;
//   3. its construction record in `construction_of` and its state's cost in
//      `state_cost` (storage/node_storage_row.cpp), which lifts the plan's
//      refusal;
//   4. its construction from that record in `build_state`
//      (nodes/state/node_storage.cpp);
//   5. its arm in the binary32 dispatcher (`dispatch_binary32`,
//      nodes/state/node_runtime.cpp) and, when it has a binary64 form, in the
//      binary64 table (nodes/state/node_runtime_wide.cpp); a kind of the
//      binary64 graphs only faults in the binary32 dispatcher with its
//      sentence;
//   6. its note-start and voice-reset actions (the voice runtime) and its
//      checkpoint copy, beside the state's own restart operations;
//   7. its sources and tests in synth-core/CMakeLists.txt, and a row of
//      bench/synth-core/modular_nodes_bench.cpp when its issue asks for one;
//   8. docs/ARCHITECTURE.md's "A node kind" and docs/decisions/modular.md
//      when the kind decides something.
#pragma once

#include <synth_core/synth/modular/compile/compiled_node.hpp>
#include <synth_core/synth/modular/nodes/adapters/bank.hpp>
#include <synth_core/synth/modular/nodes/adapters/control_sequence.hpp>
#include <synth_core/synth/modular/nodes/adapters/envelope.hpp>
#include <synth_core/synth/modular/nodes/adapters/multi_wave.hpp>
#include <synth_core/synth/modular/nodes/adapters/noise.hpp>
#include <synth_core/synth/modular/nodes/adapters/sample_hold.hpp>
#include <synth_core/synth/modular/nodes/adapters/slew.hpp>
#include <synth_core/synth/modular/nodes/adapters/spectral.hpp>
#include <synth_core/synth/modular/nodes/adapters/switch.hpp>
#include <synth_core/synth/modular/nodes/adapters/sync.hpp>
#include <synth_core/synth/modular/nodes/adapters/trigger_delay.hpp>
#include <synth_core/synth/modular/nodes/adapters/unison.hpp>
#include <synth_core/synth/modular/nodes/adapters/wide_value.hpp>
#include <synth_core/synth/modular/nodes/additive/partial_adapter.hpp>
#include <synth_core/synth/modular/nodes/clock/step_clock.hpp>
#include <synth_core/synth/modular/nodes/comb/comb_node.hpp>
#include <synth_core/synth/modular/nodes/contour/contour_adapter.hpp>
#include <synth_core/synth/modular/nodes/filter/ladder.hpp>
#include <synth_core/synth/modular/nodes/filter/precise.hpp>
#include <synth_core/synth/modular/nodes/filter/state_variable.hpp>
#include <synth_core/synth/modular/nodes/filter/svf.hpp>
#include <synth_core/synth/modular/nodes/lfo/lfo_node.hpp>
#include <synth_core/synth/modular/nodes/mseg/node.hpp>
#include <synth_core/synth/modular/nodes/musical_clock/musical_clock_node.hpp>
#include <synth_core/synth/modular/nodes/oscillator/oscillator_node.hpp>
#include <synth_core/synth/modular/nodes/sources/fm64.hpp>
#include <synth_core/synth/modular/nodes/sources/moment.hpp>
#include <synth_core/synth/modular/nodes/sources/source.hpp>
#include <synth_core/synth/modular/nodes/state/utility.hpp>
#include <synth_core/synth/modular/nodes/state/white_noise.hpp>
#include <synth_core/synth/modular/nodes/wavefolder/wavefolder_node.hpp>

#include <base_core/invariant.hpp>

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

namespace synth_core::modular {

// The place of a storage kind whose state is still to come.
template <StorageKind Kind>
struct StagedState {
    friend constexpr bool operator==(const StagedState&, const StagedState&) = default;
};

// In storage-kind order. A boxed state (one too large to keep inline) is a
// unique_ptr, allocated when node storage is built.
using NodeStateVariant = std::variant<OscillatorNode,                                  // 0
                                      std::unique_ptr<SyncOscillatorNode>,             // 1
                                      std::unique_ptr<MultiWaveNode>,                  // 2
                                      WavefolderNode,                                  // 3
                                      std::unique_ptr<CombNode>,                       // 4
                                      SourceNode,                                      // 5
                                      std::unique_ptr<NativeFmNode>,                   // 6
                                      AdditivePartialNode,                             // 7
                                      WavetableSourceNode,                             // 8
                                      LfoNode,                                         // 9
                                      EnvelopeAdapter,                                 // 10
                                      SvfNode,                                         // 11
                                      std::unique_ptr<StateVariableFilterNode>,        // 12
                                      LadderFilterNode,                                // 13
                                      PreciseLadderFilterNode,                         // 14
                                      std::unique_ptr<PreciseStateVariableFilterNode>, // 15
                                      std::unique_ptr<BankAdapter>,                    // 16
                                      WhiteNoise,                                      // 17
                                      std::unique_ptr<NoiseNode>,                      // 18
                                      SampleHold<float>,                               // 19
                                      std::unique_ptr<SampleHoldBankNode>,             // 20
                                      SlewNode,                                        // 21
                                      StepClockNode,                                   // 22
                                      MusicalClockNode,                                // 23
                                      SwitchNode,                                      // 24
                                      std::unique_ptr<ControlSequenceNode>,            // 25
                                      std::unique_ptr<TriggerDelayNode>,               // 26
                                      UnitDelayValue<float>,                           // 27
                                      WideValueNode,                                   // 28
                                      UtilityNode,                                     // 29
                                      std::unique_ptr<ContourNode>,                    // 30
                                      std::unique_ptr<MsegNode>,                       // 31
                                      std::unique_ptr<MsegNode>,                       // 32
                                      std::unique_ptr<SpectralBankNode>,               // 33
                                      StagedState<StorageKind::SamplePlayer>,          // 34
                                      StagedState<StorageKind::Granular>,              // 35
                                      std::unique_ptr<UnisonNode>>;                    // 36

static_assert(std::variant_size_v<NodeStateVariant> == storage_kind_count);

// The state type of a storage kind.
template <StorageKind Kind>
using StateOf = std::variant_alternative_t<static_cast<std::size_t>(Kind), NodeStateVariant>;

static_assert(std::is_same_v<StateOf<StorageKind::Oscillator>, OscillatorNode>);
static_assert(
    std::is_same_v<StateOf<StorageKind::SyncOscillator>, std::unique_ptr<SyncOscillatorNode>>);
static_assert(
    std::is_same_v<StateOf<StorageKind::MultiWaveOscillator>, std::unique_ptr<MultiWaveNode>>);
static_assert(std::is_same_v<StateOf<StorageKind::Wavefolder>, WavefolderNode>);
static_assert(std::is_same_v<StateOf<StorageKind::CombResonator>, std::unique_ptr<CombNode>>);
static_assert(std::is_same_v<StateOf<StorageKind::PhaseSource>, SourceNode>);
static_assert(std::is_same_v<StateOf<StorageKind::NativeFm>, std::unique_ptr<NativeFmNode>>);
static_assert(std::is_same_v<StateOf<StorageKind::WavetableSource>, WavetableSourceNode>);
static_assert(std::is_same_v<StateOf<StorageKind::Lfo>, LfoNode>);
static_assert(std::is_same_v<StateOf<StorageKind::Envelope>, EnvelopeAdapter>);
static_assert(std::is_same_v<StateOf<StorageKind::Filter>, SvfNode>);
static_assert(std::is_same_v<StateOf<StorageKind::StateVariableFilter>,
                             std::unique_ptr<StateVariableFilterNode>>);
static_assert(std::is_same_v<StateOf<StorageKind::LadderFilter>, LadderFilterNode>);
static_assert(std::is_same_v<StateOf<StorageKind::PreciseLadderFilter>, PreciseLadderFilterNode>);
static_assert(std::is_same_v<StateOf<StorageKind::PreciseStateVariableFilter>,
                             std::unique_ptr<PreciseStateVariableFilterNode>>);
static_assert(std::is_same_v<StateOf<StorageKind::FilterBank>, std::unique_ptr<BankAdapter>>);
static_assert(std::is_same_v<StateOf<StorageKind::WhiteNoise>, WhiteNoise>);
static_assert(std::is_same_v<StateOf<StorageKind::ShapedNoise>, std::unique_ptr<NoiseNode>>);
static_assert(std::is_same_v<StateOf<StorageKind::SampleHold>, SampleHold<float>>);
static_assert(
    std::is_same_v<StateOf<StorageKind::SampleHoldBank>, std::unique_ptr<SampleHoldBankNode>>);
static_assert(std::is_same_v<StateOf<StorageKind::Slew>, SlewNode>);
static_assert(std::is_same_v<StateOf<StorageKind::SequentialSwitch>, SwitchNode>);
static_assert(std::is_same_v<StateOf<StorageKind::StepSequencer>, StepClockNode>);
static_assert(std::is_same_v<StateOf<StorageKind::MusicalClock>, MusicalClockNode>);
static_assert(
    std::is_same_v<StateOf<StorageKind::ControlSequencer>, std::unique_ptr<ControlSequenceNode>>);
static_assert(
    std::is_same_v<StateOf<StorageKind::TriggerDelay>, std::unique_ptr<TriggerDelayNode>>);
static_assert(std::is_same_v<StateOf<StorageKind::UnitDelay>, UnitDelayValue<float>>);
static_assert(std::is_same_v<StateOf<StorageKind::WideValue>, WideValueNode>);
static_assert(std::is_same_v<StateOf<StorageKind::Utility>, UtilityNode>);
static_assert(std::is_same_v<StateOf<StorageKind::Additive>, AdditivePartialNode>);
static_assert(std::is_same_v<StateOf<StorageKind::ContourEnvelope>, std::unique_ptr<ContourNode>>);
// The binary32 and binary64 function generators share one state type: the
// node's form says which engine it runs.
static_assert(std::is_same_v<StateOf<StorageKind::FunctionGenerator>, std::unique_ptr<MsegNode>>);
static_assert(std::is_same_v<StateOf<StorageKind::NativeFunction>, std::unique_ptr<MsegNode>>);
static_assert(std::is_same_v<StateOf<StorageKind::Unison>, std::unique_ptr<UnisonNode>>);
static_assert(
    std::is_same_v<StateOf<StorageKind::SpectralMorph>, std::unique_ptr<SpectralBankNode>>);

struct NodeState {
    NodeStateVariant value;

    [[nodiscard]] StorageKind kind() const noexcept {
        return static_cast<StorageKind>(value.index());
    }
    // The state of `Kind`; a state of another kind is a program fault.
    template <StorageKind Kind>
    [[nodiscard]] StateOf<Kind>& as() noexcept {
        auto* state = std::get_if<static_cast<std::size_t>(Kind)>(&value);
        LUTMORA_INVARIANT(state != nullptr, "a node's state is of its storage kind");
        return *state;
    }
    template <StorageKind Kind>
    [[nodiscard]] const StateOf<Kind>* get_if() const noexcept {
        return std::get_if<static_cast<std::size_t>(Kind)>(&value);
    }
};

} // namespace synth_core::modular
