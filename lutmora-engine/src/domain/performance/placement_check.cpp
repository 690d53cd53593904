// Trial placement of a candidate shape, to ask whether its ties and chokes
// still hold.
#include <lutmora_engine/domain/performance/placement_check.hpp>

#include "domain/document/placed_step.hpp"

namespace lutmora_engine::piece {
namespace {

// What the string performance check reads of `document`: the instrument, the
// progression with its selection and wrap ties, and the draft (the first step
// a started progression takes) with its connections. The library and the
// draft's intent stay behind: this runs once per search candidate.
Document performance_part(const Document& d) {
    return Document{.tuning = d.tuning,
                    .custom_tuning = d.custom_tuning,
                    .capo = d.capo,
                    .draft = d.draft,
                    .draft_performance = d.draft_performance,
                    .wrap_ties = d.wrap_ties,
                    .library = {},
                    .steps = d.steps,
                    .cursor = d.cursor};
}

} // namespace

bool candidate_keeps_performance(const Document& document, HarmonyPlacement placement,
                                 std::size_t index, const Shape& candidate) {
    Document trial = performance_part(document);
    if (!detail::place_step(trial, placement, index, candidate, VoicingIntent{})) {
        return false;
    }
    return trial.validate_performance().has_value();
}

} // namespace lutmora_engine::piece
