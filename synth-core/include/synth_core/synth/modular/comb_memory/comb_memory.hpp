// The delay memory a node needs for its comb: a comb resonator's history
// sized from the minimum frequency its kind word carries, at the graph rate
// it runs at (the voice's rate times the patch's oversampling factor).
#pragma once

#include <synth_core/synth/modular/comb_memory/comb_layout.hpp>
#include <synth_core/synth/modular/compile/node_storage_kind.hpp>

#include <expected>
#include <optional>

namespace synth_core::modular {

struct CombMemory {
    // For a comb resonator (kind 5): its layout at `graph_rate`, or the
    // layout's refusal (the rate first, then the kind word's minimum
    // frequency, then the size). Every other kind needs none.
    [[nodiscard]] static std::expected<std::optional<CombLayout>, CombLayoutError>
    layout(const NodeStorageKind& kind, double graph_rate) noexcept;
};

} // namespace synth_core::modular
