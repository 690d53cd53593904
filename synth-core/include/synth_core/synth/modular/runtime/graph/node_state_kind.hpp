// The voice runtime's numbering of node states, 0 to 38: the storage kinds
// (StorageKind, 0 to 36) seen two places up, below two inline forms of the
// precise filters that no storage kind plans. It is a view, not a second
// state type: a node's state is its `NodeState`, and its runtime kind is
// `node_state_kind(state.kind())`.
#pragma once

#include <synth_core/synth/modular/compile/compiled_node.hpp>

#include <cstddef>
#include <cstdint>

namespace synth_core::modular {

enum class NodeStateKind : std::uint8_t {
    PreciseFilterInline = 0,
    PreciseFilterInlineSecond = 1,
    Oscillator = 2,
    SyncOscillator = 3,
    MultiWaveOscillator = 4,
    Wavefolder = 5,
    CombResonator = 6,
    PhaseSource = 7,
    NativeFm = 8,
    Additive = 9,
    MomentSource = 10,
    Lfo = 11,
    Envelope = 12,
    Filter = 13,
    StateVariableFilter = 14,
    LadderFilter = 15,
    PreciseFilterInlineThird = 16,
    PreciseFilterBoxed = 17,
    FilterBank = 18,
    Noise = 19,
    ColoredNoise = 20,
    SampleHold = 21,
    SampleHoldBank = 22,
    Slew = 23,
    StepSequencer = 24,
    MusicalClock = 25,
    SequentialSwitch = 26,
    ControlSequencer = 27,
    TriggerDelay = 28,
    UnitDelay = 29,
    WideValue = 30,
    Utility = 31,
    ContourEnvelope = 32,
    FunctionGenerator = 33,
    NativeFunction = 34,
    SpectralMorph = 35,
    SamplePlayer = 36,
    Granular = 37,
    Unison = 38,
};

inline constexpr std::size_t node_state_kind_count = 39;
// How far the runtime numbering lies above the storage numbering.
inline constexpr std::size_t node_state_kind_offset = 2;

[[nodiscard]] constexpr NodeStateKind node_state_kind(StorageKind kind) noexcept {
    return static_cast<NodeStateKind>(static_cast<std::size_t>(kind) + node_state_kind_offset);
}

static_assert(storage_kind_count + node_state_kind_offset == node_state_kind_count);
static_assert(node_state_kind(StorageKind::Oscillator) == NodeStateKind::Oscillator);
static_assert(node_state_kind(StorageKind::WavetableSource) == NodeStateKind::MomentSource);
static_assert(node_state_kind(StorageKind::PreciseLadderFilter) ==
              NodeStateKind::PreciseFilterInlineThird);
static_assert(node_state_kind(StorageKind::PreciseStateVariableFilter) ==
              NodeStateKind::PreciseFilterBoxed);
static_assert(node_state_kind(StorageKind::WhiteNoise) == NodeStateKind::Noise);
static_assert(node_state_kind(StorageKind::UnitDelay) == NodeStateKind::UnitDelay);
static_assert(node_state_kind(StorageKind::Utility) == NodeStateKind::Utility);
static_assert(node_state_kind(StorageKind::Unison) == NodeStateKind::Unison);

} // namespace synth_core::modular
