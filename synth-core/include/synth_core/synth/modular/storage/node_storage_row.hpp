// The storage recipe of one compiled node, planned before any voice exists:
// its state variant and what the state's constructor is handed, how its
// controls and its modulation overlay are stored, the laws it was planned
// with and what the whole node costs in bytes and separate allocations.
// Voice construction builds every voice's node storage from these rows.
//
// A storage kind costs its state record (`state_cost`: nothing for an
// inline state, its record in one allocation for a boxed one), so until a
// kind's state exists the plan refuses it with InvalidShape; a node kind
// lifts the refusal with its state, its cost row, its construction and its
// dispatch (the list at the top of nodes/state/node_state.hpp).
#pragma once

#include <synth_core/synth/modular/comb_memory/comb_layout.hpp>
#include <synth_core/synth/modular/compile/compiled_node.hpp>
#include <synth_core/synth/modular/nodes/modulation/modulation_storage.hpp>
#include <synth_core/synth/modular/storage/control_storage.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <optional>

namespace synth_core::modular {

// What the state constructor of a storage kind is handed. Which fields a
// kind reads, the plan's table gives (node_storage_row.cpp); the sizes of
// per-item records (unison voices, partials, segments) arrive with those
// states and read 0 until then.
struct NodeConstruction {
    StorageKind storage_kind = StorageKind::Utility;
    std::uint8_t first = 0;
    std::uint8_t second = 0;
    std::uint32_t kind_code = 0; // the kind word's first four bytes
    std::array<std::uint64_t, 4> numbers{};
    std::optional<CombLayout> comb{};
    friend constexpr bool operator==(const NodeConstruction&, const NodeConstruction&) = default;
};

struct NodeStorageRow {
    ControlStorageLayout controls{};
    std::optional<ModulationStorageLayout> modulation{};
    NodeConstruction construction{};
    NodeStorageKind kind{};
    StorageSize total{};
    NodeNumerics fm_arithmetic = NodeNumerics::Original;
    NumericPrecision signal = NumericPrecision::LegacyF32;
    NumericPrecision parameter = NumericPrecision::LegacyF32;
    PhaseSourceLaw phase_source = PhaseSourceLaw::LegacyPoint;

    // The row of `node` for a program that smooths controls in binary64 or
    // not, at the node's internal rate (the sample rate times the quality
    // factor); the first refusal of the plan's steps.
    [[nodiscard]] static std::expected<NodeStorageRow, StorageLayoutError>
    plan(const CompiledNode& node, bool binary64_smoothers, float internal_rate) noexcept;

    friend bool operator==(const NodeStorageRow&, const NodeStorageRow&) = default;
};

// What the state of a storage kind costs beyond the node storage, under
// this phase-source law (only the phase and wavetable sources read it) and
// kind tag (only the wide value reads it) and item count (the partials,
// segments or voices of the kinds that keep one record each); nothing while
// the kind's state does not exist, and for the laws a kind refuses.
[[nodiscard]] std::optional<StorageSize>
state_cost(StorageKind kind, PhaseSourceLaw law, NodeKindTag tag, std::uint64_t items = 1) noexcept;

} // namespace synth_core::modular
