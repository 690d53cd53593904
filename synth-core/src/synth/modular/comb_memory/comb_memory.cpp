// The comb resonator's delay memory from its kind word.
#include <synth_core/synth/modular/comb_memory/comb_memory.hpp>

namespace synth_core::modular {

// Sizes delay memory for comb resonators alone: another kind succeeds with an empty optional,
// while a rate or frequency that CombLayout::create refuses comes back as the error.
std::expected<std::optional<CombLayout>, CombLayoutError>
CombMemory::layout(const NodeStorageKind& kind, double graph_rate) noexcept {
    if (kind.kind != static_cast<std::uint8_t>(NodeKindTag::CombResonator)) {
        return std::optional<CombLayout>{};
    }
    auto layout = CombLayout::create(kind.b16(), graph_rate);
    if (!layout) {
        return std::unexpected(layout.error());
    }
    return std::optional<CombLayout>{*layout};
}

} // namespace synth_core::modular
