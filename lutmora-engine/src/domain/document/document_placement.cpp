// Where a harmony lands in the document: placing a shape into the
// progression or the sketch, and the authored hand of the shape it is
// anchored to.
#include <lutmora_engine/domain/document/document.hpp>

#include "domain/document/placed_step.hpp"

#include <cstddef>
#include <optional>
#include <vector>

namespace lutmora_engine {

// Each range test comes before the first change, so a false result leaves the document untouched.
// `shape` and `intent` are read again after the steps may have been rebuilt, so they must not
// refer into `document.steps`. No document check runs here.
bool detail::place_step(Document& document, HarmonyPlacement placement, std::size_t index,
                        const Shape& shape, const VoicingIntent& intent) {
    std::vector<Step>& steps = document.steps;
    const Step new_step{shape, new_step_beats, intent, Performance{}};
    switch (placement) {
    case HarmonyPlacement::ReplaceSelected:
        if (index >= steps.size()) {
            return false;
        }
        // The step's beats and connections stay; only shape and intent are replaced.
        steps[index].shape = shape;
        steps[index].intent = intent;
        document.cursor = index;
        break;
    case HarmonyPlacement::StartProgression:
        if (!steps.empty()) {
            return false;
        }
        // The current sketch becomes step 0 with its own connections, and the new harmony becomes
        // step 1, which is selected.
        steps = {
            Step{document.draft, new_step_beats, document.draft_intent, document.draft_performance},
            new_step,
        };
        document.cursor = 1;
        break;
    case HarmonyPlacement::ExploreAsSketch:
        document.cursor.reset();
        break;
    case HarmonyPlacement::InsertAt:
        // An index equal to the size is allowed and appends.
        if (index > steps.size()) {
            return false;
        }
        steps.insert(steps.begin() + static_cast<std::ptrdiff_t>(index), new_step);
        document.cursor = index;
        break;
    }
    document.draft = shape;
    document.draft_intent = intent;
    // The draft must mirror the selected step: a replaced step passes on the connections it kept,
    // while a sketch starts with default ones.
    document.draft_performance =
        document.cursor ? steps[*document.cursor].performance : Performance{};
    return true;
}

// Gives the anchor's authored fingering only if its frets equal `frets`, since a fingering belongs
// to exact positions.
std::optional<AuthoredFingering> Document::anchor_shape_matching(HarmonyPlacement placement,
                                                                 std::size_t index,
                                                                 const Frets& frets) const {
    const Shape* anchor = nullptr;
    switch (placement) {
    case HarmonyPlacement::StartProgression:
    case HarmonyPlacement::ExploreAsSketch:
        anchor = &draft;
        break;
    case HarmonyPlacement::ReplaceSelected:
        if (index < steps.size()) {
            anchor = &steps[index].shape;
        }
        break;
    case HarmonyPlacement::InsertAt:
        // An inserted step is anchored to the one before it: index 2 uses step 1, and index 0 has
        // no anchor.
        if (index > 0 && index <= steps.size()) {
            anchor = &steps[index - 1].shape;
        }
        break;
    }
    // An anchor without frets compares unequal to any `frets` and so gives none.
    if (anchor == nullptr || anchor->frets != frets) {
        return std::nullopt;
    }
    return anchor->authored_fingering;
}

} // namespace lutmora_engine
