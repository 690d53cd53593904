// The model's reviewed proposals: a harmony recommendation placed and a
// phrase arrangement taken, each one undoable step.
#include <lutmora_engine/domain/model/history.hpp>

#include "domain/placement/proposals.hpp"

#include <utility>

namespace lutmora_engine {

// The proposal is built from the live document, with `base` passed beside it, and nothing is
// stored until that call succeeds, so a refusal leaves document and history as they were.
std::expected<void, PlacementError>
Model::apply_harmony_recommendation(const Document& base, HarmonyPlacement placement,
                                    std::size_t index, const Shape& shape,
                                    const VoicingIntent& intent) {
    auto next = placement::place_recommendation(document_, base, placement, index, shape, intent);
    if (!next) {
        return std::unexpected(std::move(next.error()));
    }
    // `commit` ignores a result equal to the current document, so a placement that changes nothing
    // adds no undo entry and keeps the redo stack.
    commit(std::move(*next));
    return {};
}

std::expected<void, PlacementError> Model::apply_arrangement(const Document& base,
                                                             const Document& proposal) {
    auto next = placement::take_arrangement(document_, base, proposal);
    if (!next) {
        return std::unexpected(std::move(next.error()));
    }
    commit(std::move(*next));
    return {};
}

} // namespace lutmora_engine
