// Placing a reviewed harmony recommendation into the progression or the
// sketch, after checking that it is still current and changes only what a
// recommendation may change.
#include "domain/placement/proposals.hpp"

#include "domain/document/parsed_chord.hpp"
#include "domain/document/placed_step.hpp"

#include <base_core/invariant.hpp>

#include <cstddef>
#include <utility>

namespace lutmora_engine::placement {
namespace {

// The intent a recommendation for `target` may carry: the target's own, with
// the bass its chord symbol implies when it has none, the fingering no longer
// authored, no material, and (unless a step is replaced) the shape not kept.
VoicingIntent allowed_intent(const Shape& target, const VoicingIntent& target_intent,
                             bool replacing) {
    VoicingIntent allowed = target_intent;
    if (!allowed.bass) {
        if (const auto chord = detail::parsed_chord(target.chord)) {
            allowed.bass = chord->bass();
        }
    }
    allowed.author_fingering = false;
    allowed.material.clear();
    if (!replacing) {
        allowed.keep_shape = false;
    }
    return allowed;
}

// The refusal of a placement whose place the progression lacks.
PlacementErrorKind missing_place(HarmonyPlacement where) {
    switch (where) {
    case HarmonyPlacement::ReplaceSelected:
        return PlacementErrorKind::SelectedStepGone;
    case HarmonyPlacement::StartProgression:
        return PlacementErrorKind::ProgressionNotEmpty;
    case HarmonyPlacement::InsertAt:
        return PlacementErrorKind::InsertionGone;
    case HarmonyPlacement::ExploreAsSketch:
        break;
    }
    LUTMORA_INVARIANT(false, "a sketch to explore always has its place");
    return PlacementErrorKind::InsertionGone;
}

// `base` with the recommendation placed as `where` says. Starting a
// progression also needs a sketch with frets, and an insertion room for one
// more step; those refusals follow the ones `place_step` makes.
std::expected<Document, PlacementError> placed(const Document& base, HarmonyPlacement where,
                                               std::size_t index, const Shape& shape,
                                               const VoicingIntent& intent) {
    Document next = base;
    if (!detail::place_step(next, where, index, shape, intent)) {
        return std::unexpected(PlacementError::plain(missing_place(where)));
    }
    if (where == HarmonyPlacement::StartProgression && !base.draft.frets) {
        return std::unexpected(PlacementError::plain(PlacementErrorKind::NoStartingSketch));
    }
    if (where == HarmonyPlacement::InsertAt && base.steps.size() >= max_steps) {
        return std::unexpected(PlacementError::plain(PlacementErrorKind::ProgressionFull));
    }
    return next;
}

} // namespace

std::expected<Document, PlacementError>
place_recommendation(const Document& current, const Document& base, HarmonyPlacement where,
                     std::size_t index, const Shape& shape, const VoicingIntent& intent) {
    if (current != base) {
        return std::unexpected(PlacementError::plain(PlacementErrorKind::StaleRecommendation));
    }
    if (auto checked = base.validate(); !checked) {
        return std::unexpected(PlacementError::of(std::move(checked.error())));
    }
    if (!shape.chord || !shape.frets) {
        return std::unexpected(PlacementError::plain(PlacementErrorKind::NotConcrete));
    }
    const bool replacing = where == HarmonyPlacement::ReplaceSelected;
    if (replacing && index >= base.steps.size()) {
        return std::unexpected(PlacementError::plain(PlacementErrorKind::SelectedStepGone));
    }
    const Shape& target = replacing ? base.steps[index].shape : base.draft;
    const VoicingIntent& target_intent = replacing ? base.steps[index].intent : base.draft_intent;
    if (intent != allowed_intent(target, target_intent, replacing)) {
        return std::unexpected(PlacementError::plain(PlacementErrorKind::IntentChanged));
    }
    // A step without frets never matches the recommended ones.
    if (replacing && intent.keep_shape && target.frets != shape.frets) {
        return std::unexpected(PlacementError::plain(PlacementErrorKind::KeptShapeMoved));
    }
    if (shape.authored_fingering != base.anchor_shape_matching(where, index, *shape.frets)) {
        return std::unexpected(PlacementError::plain(PlacementErrorKind::HandChanged));
    }
    if (auto fits = shape.validate_with_intent(base, intent); !fits) {
        return std::unexpected(PlacementError::of(std::move(fits.error())));
    }
    auto next = placed(base, where, index, shape, intent);
    if (!next) {
        return std::unexpected(std::move(next.error()));
    }
    if (auto checked = next->validate(); !checked) {
        return std::unexpected(PlacementError::of(std::move(checked.error())));
    }
    return next;
}

} // namespace lutmora_engine::placement
