// Placing a reviewed harmony recommendation into the progression or the
// sketch, after checking that it is still current and changes only what a
// recommendation may change.
#include <lutmora_engine/domain/model/history.hpp>

#include "domain/model/edit_check.hpp"
#include "domain/model/parsed_chord.hpp"
#include "domain/placement/placed_step.hpp"

#include <cstddef>
#include <utility>
#include <vector>

namespace lutmora_engine {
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

// `base` with the recommendation placed as `placement` says. Starting a
// progression also needs a sketch with frets, and an insertion room for one
// more step; those refusals follow the ones `place_step` makes.
std::expected<Document, PlacementError> placed(const Document& base, HarmonyPlacement placement,
                                               std::size_t index, const Shape& shape,
                                               const VoicingIntent& intent) {
    Document next = base;
    if (auto put = detail::place_step(next, placement, index, shape, intent); !put) {
        return std::unexpected(PlacementError::plain(put.error()));
    }
    if (placement == HarmonyPlacement::StartProgression && !base.draft.frets) {
        return std::unexpected(PlacementError::plain(PlacementErrorKind::NoStartingSketch));
    }
    if (placement == HarmonyPlacement::InsertAt && base.steps.size() >= max_steps) {
        return std::unexpected(PlacementError::plain(PlacementErrorKind::ProgressionFull));
    }
    return next;
}

} // namespace

std::expected<void, PlacementErrorKind> detail::place_step(Document& document,
                                                           HarmonyPlacement placement,
                                                           std::size_t index, const Shape& shape,
                                                           const VoicingIntent& intent) {
    std::vector<Step>& steps = document.steps;
    const Step new_step{shape, new_step_beats, intent, Performance{}};
    switch (placement) {
    case HarmonyPlacement::ReplaceSelected:
        if (index >= steps.size()) {
            return std::unexpected(PlacementErrorKind::SelectedStepGone);
        }
        steps[index].shape = shape;
        steps[index].intent = intent;
        document.cursor = index;
        break;
    case HarmonyPlacement::StartProgression:
        if (!steps.empty()) {
            return std::unexpected(PlacementErrorKind::ProgressionNotEmpty);
        }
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
        if (index > steps.size()) {
            return std::unexpected(PlacementErrorKind::InsertionGone);
        }
        steps.insert(steps.begin() + static_cast<std::ptrdiff_t>(index), new_step);
        document.cursor = index;
        break;
    }
    document.draft = shape;
    document.draft_intent = intent;
    document.draft_performance =
        document.cursor ? steps[*document.cursor].performance : Performance{};
    return {};
}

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
        if (index > 0 && index <= steps.size()) {
            anchor = &steps[index - 1].shape;
        }
        break;
    }
    if (anchor == nullptr || anchor->frets != frets) {
        return std::nullopt;
    }
    return anchor->authored_fingering;
}

std::expected<void, PlacementError>
Model::apply_harmony_recommendation(const Document& base, HarmonyPlacement placement,
                                    std::size_t index, const Shape& shape,
                                    const VoicingIntent& intent) {
    if (document_ != base) {
        return std::unexpected(PlacementError::plain(PlacementErrorKind::StaleRecommendation));
    }
    if (auto checked = base.validate(); !checked) {
        return std::unexpected(PlacementError::of(std::move(checked.error())));
    }
    if (!shape.chord || !shape.frets) {
        return std::unexpected(PlacementError::plain(PlacementErrorKind::NotConcrete));
    }
    const bool replacing = placement == HarmonyPlacement::ReplaceSelected;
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
    if (shape.authored_fingering != base.anchor_shape_matching(placement, index, *shape.frets)) {
        return std::unexpected(PlacementError::plain(PlacementErrorKind::HandChanged));
    }
    if (auto fits = shape.validate_with_intent(base, intent); !fits) {
        return std::unexpected(PlacementError::of(std::move(fits.error())));
    }
    auto next = placed(base, placement, index, shape, intent);
    if (!next) {
        return std::unexpected(std::move(next.error()));
    }
    if (auto checked = next->validate(); !checked) {
        return std::unexpected(PlacementError::of(std::move(checked.error())));
    }
    commit(std::move(*next));
    return {};
}

} // namespace lutmora_engine
