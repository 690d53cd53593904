// Applying a reviewed phrase arrangement proposal: new frets and hands for
// every step, nothing else.
#include "domain/placement/proposals.hpp"

#include "domain/document/draft.hpp"

#include <optional>
#include <utility>

namespace lutmora_engine::placement {
namespace {

// Whether `base` still describes the progression of `current`: instrument,
// key, tempo, every step and the wrap ties. The draft, the selection and the
// library may have changed since.
bool same_progression(const Document& current, const Document& base) {
    return current.key == base.key && current.tuning == base.tuning &&
           current.custom_tuning == base.custom_tuning && current.capo == base.capo &&
           current.bpm == base.bpm && current.steps == base.steps &&
           current.wrap_ties == base.wrap_ties;
}

// Whether `proposed` only re-frets `current` as an arrangement may: the same
// symbol, intent, length and connections, the frets of a kept shape
// unchanged, and the authored hand kept exactly when the frets stay.
std::expected<void, PlacementError> check_step(const Document& document, const Step& current,
                                               const Step& proposed) {
    const bool same_music = current.shape.chord == proposed.shape.chord &&
                            current.intent == proposed.intent && current.beats == proposed.beats &&
                            current.performance == proposed.performance;
    const bool same_frets = current.shape.frets == proposed.shape.frets;
    if (!same_music || (current.intent.keep_shape && !same_frets)) {
        return std::unexpected(PlacementError::plain(PlacementErrorKind::ArrangementIntentChanged));
    }
    const std::optional<AuthoredFingering> allowed_hand =
        same_frets ? current.shape.authored_fingering : std::nullopt;
    if (proposed.shape.authored_fingering != allowed_hand) {
        return std::unexpected(PlacementError::plain(PlacementErrorKind::ArrangementHandChanged));
    }
    if (auto fits = proposed.shape.validate_with_intent(document, proposed.intent); !fits) {
        return std::unexpected(PlacementError::of(std::move(fits.error())));
    }
    return {};
}

} // namespace

std::expected<Document, PlacementError>
take_arrangement(const Document& current, const Document& base, const Document& proposal) {
    if (!same_progression(current, base)) {
        return std::unexpected(PlacementError::plain(PlacementErrorKind::StaleArrangement));
    }
    if (proposal.steps.size() != current.steps.size() || proposal.wrap_ties != current.wrap_ties) {
        return std::unexpected(PlacementError::plain(PlacementErrorKind::StepCountChanged));
    }
    for (std::size_t i = 0; i < current.steps.size(); ++i) {
        if (auto fits = check_step(current, current.steps[i], proposal.steps[i]); !fits) {
            return std::unexpected(std::move(fits.error()));
        }
    }
    Document next = current;
    for (std::size_t i = 0; i < next.steps.size(); ++i) {
        Shape& shape = next.steps[i].shape;
        shape.frets = proposal.steps[i].shape.frets;
        shape.authored_fingering = proposal.steps[i].shape.authored_fingering;
    }
    // A selected step's new fingering reaches the draft that mirrors it.
    if (const std::optional<std::size_t> selected = detail::selected_step(next)) {
        next.select_step(*selected);
    }
    if (auto checked = next.validate(); !checked) {
        return std::unexpected(PlacementError::of(std::move(checked.error())));
    }
    return next;
}

} // namespace lutmora_engine::placement
