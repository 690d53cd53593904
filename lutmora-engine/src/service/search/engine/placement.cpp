// Acceptance of a fingering by the place its shape will go.
#include <lutmora_engine/service/search/engine/placement.hpp>

#include <lutmora_engine/domain/performance/placement_check.hpp>

namespace lutmora_engine::search {
namespace {

// One overload per context kind, so that a new kind cannot be forgotten.
struct Acceptance {
    const Document& document;
    const std::optional<std::string>& chord;
    const Frets& frets;

    bool operator()(NoPlacement) const { return true; }
    bool operator()(DraftPlacement) const {
        return !document.cursor ||
               document.step_ties_match(static_cast<std::size_t>(*document.cursor), frets);
    }
    bool operator()(StepPlacement context) const {
        return document.step_ties_match(context.step, frets);
    }
    bool operator()(const RealizationPlacement& context) const {
        return candidate_keeps_performance(document, context, Shape{chord, frets, std::nullopt});
    }
};

} // namespace

bool candidate_keeps_performance(const Document& document, const RealizationPlacement& context,
                                 const Shape& shape) {
    return piece::candidate_keeps_performance(document, context.placement, context.index, shape);
}

bool accepts(const Document& document, const PlacementContext& context,
             const std::optional<std::string>& chord, const Frets& frets) {
    return std::visit(Acceptance{document, chord, frets}, context);
}

} // namespace lutmora_engine::search
