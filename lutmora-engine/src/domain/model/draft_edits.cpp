// The model's edits of the draft: clicking string positions, pinning strings,
// the voicing intent, choosing a candidate, the authored hand and the
// connections.
#include <lutmora_engine/domain/model/history.hpp>

#include "domain/document/draft.hpp"
#include "domain/document/parsed_chord.hpp"
#include "domain/entries/edit_check.hpp"

#include <fret_core/authored/validation/checks.hpp>

#include <harmony_core/catalog/chord.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace lutmora_engine {
namespace {

using detail::checked_document;

// Runs the performance check alone, not the full `checked_document`, and hands the document back
// so the result can go straight into `commit_outcome`.
std::expected<Document, EditError> performance_checked(Document document) {
    if (auto checked = document.validate_performance(); !checked) {
        return std::unexpected(EditError::of(checked.error()));
    }
    return document;
}

// Turns a performance refusal into an edit refusal, because `commit_outcome` accepts only
// `EditError`.
std::expected<Document, EditError> as_edit(std::expected<Document, PerformanceError> edited) {
    if (!edited) {
        return std::unexpected(EditError::of(edited.error()));
    }
    return std::move(*edited);
}

} // namespace

// Works on a copy throughout, so a refusal at any point leaves the model unchanged. The returned
// `FretEdit` tells the caller what the hand lost through the click.
std::expected<FretEdit, EditError> Model::set_fret(std::size_t string, StringFret::Kind kind,
                                                   std::uint8_t fret) {
    if (string >= string_count) {
        return std::unexpected(EditError::plain(EditErrorKind::InvalidString));
    }
    const std::uint8_t highest = highest_usable_fret(document_.capo);
    // Fret 0 is refused for the `Fret` kind, and the upper bound depends on the capo. Other kinds
    // skip this test because their fret number is dropped below.
    if (kind == StringFret::Kind::Fret && (fret == 0 || fret > highest)) {
        return std::unexpected(EditError::plain(EditErrorKind::FretOutOfRange));
    }
    // The number is zeroed for other kinds so that a stray `fret` argument cannot upset the
    // equality test of the toggle below.
    const StringFret requested{kind, kind == StringFret::Kind::Fret ? fret : std::uint8_t{0}};

    Document next = document_;
    const std::optional<Frets> old_frets = next.draft.frets;
    // A draft without frets starts from six muted strings, so the first click gives a complete
    // shape.
    Frets frets{};
    frets.fill(StringFret::mute());
    if (old_frets) {
        frets = *old_frets;
    }
    // Repeating a position takes it away: with fret 3 on the string, a request for fret 3 mutes
    // it, while a request for fret 5 replaces it.
    frets[string] = frets[string] == requested ? StringFret::mute() : requested;

    FretEdit edit;
    // The hand can be carried over only when both the old and the new frets are known, since the
    // adjustment compares the two.
    if (next.draft.authored_fingering && old_frets) {
        auto adjusted = fret_core::checks::adjust_hand_for_frets(*next.draft.authored_fingering,
                                                                 to_string_state(*old_frets),
                                                                 to_string_state(frets), highest);
        if (!adjusted) {
            return std::unexpected(EditError::of(ValidationError::of(adjusted.error())));
        }
        next.draft.authored_fingering = std::move(adjusted->hand);
        edit.released = std::move(adjusted->released);
        edit.removed = std::move(adjusted->removed);
    }
    // The hand was carried across already; `Shape::set_frets` would drop it.
    next.draft.frets = frets;
    // An existing pin follows the click, otherwise the intent would contradict the frets. It takes
    // `frets[string]` rather than `requested`, so a toggled-off position is pinned as muted. An
    // unpinned string stays unpinned.
    if (std::optional<StringFret>& pin = next.draft_intent.fixed[string]) {
        pin = frets[string];
    }
    // Must come before the copy into the selected step, which takes the draft and its intent as
    // they stand at that moment.
    detail::describe_draft_from_frets(next, frets);
    next.store_draft_in_step();
    auto checked = commit_outcome(checked_document(std::move(next)));
    if (!checked) {
        return std::unexpected(std::move(checked.error()));
    }
    return edit;
}

// An empty `position` removes the pin. The other pins and the rest of the intent are kept.
EditResult Model::set_fixed_string(std::size_t string, std::optional<StringFret> position) {
    if (string >= string_count) {
        return std::unexpected(EditError::plain(EditErrorKind::InvalidString));
    }
    VoicingIntent intent = document_.draft_intent;
    // When no bass is set, the one of the written chord is made explicit before the pin is added.
    // A chord that does not parse leaves it unset.
    if (!intent.bass) {
        if (const auto chord = detail::parsed_chord(document_.draft.chord)) {
            intent.bass = chord->bass();
        }
    }
    intent.fixed[string] = position;
    return set_draft_intent(std::move(intent));
}

EditResult Model::set_draft_intent(VoicingIntent intent) {
    auto next = document_.with_draft_intent(std::move(intent));
    if (!next) {
        return std::unexpected(EditError::of(std::move(next.error())));
    }
    return commit_outcome(std::move(*next));
}

// Detaches the draft first, so the new bass goes into the free sketch and not the step that was
// selected. If clearing the selection is the only effect, no undo entry is made.
EditResult Model::edit_draft_intent(std::optional<harmony_core::PitchClass> bass) {
    const Document detached = document_.detach_draft();
    VoicingIntent intent = detached.draft_intent;
    intent.bass = bass;
    auto next = detached.with_draft_intent(std::move(intent));
    if (!next) {
        return std::unexpected(EditError::of(std::move(next.error())));
    }
    return commit_outcome(std::move(*next), Recording::UnlessCursorOnly);
}

// The frets are tested against the current chord and intent before `set_draft_frets` stores them,
// because that method does not test the intent itself.
EditResult Model::choose_candidate(const Frets& frets) {
    const Shape candidate{document_.draft.chord, frets, std::nullopt};
    if (auto fits = candidate.validate_with_intent(document_, document_.draft_intent); !fits) {
        return std::unexpected(EditError::of(std::move(fits.error())));
    }
    return set_draft_frets(frets);
}

// An empty value clears the frets. The selected step is updated before the check, so draft and
// step are judged in agreement.
EditResult Model::set_draft_frets(std::optional<Frets> frets) {
    Document next = document_;
    next.draft.set_frets(frets);
    next.store_draft_in_step();
    return commit_outcome(performance_checked(std::move(next)));
}

// The document must still equal the one the editor was opened on, so a hand made for earlier
// content is refused rather than laid over newer frets.
EditResult Model::apply_hand_edit(const Document& opened_on,
                                  std::optional<AuthoredFingering> fingering) {
    if (document_ != opened_on) {
        return std::unexpected(EditError::plain(EditErrorKind::HandEditorStale));
    }
    Document next = document_;
    next.draft.authored_fingering = std::move(fingering);
    // Validated inside `next`, with the new hand already in place, and before the step receives
    // it.
    if (auto fits = next.draft.validate_with_intent(next, next.draft_intent); !fits) {
        return std::unexpected(EditError::of(std::move(fits.error())));
    }
    next.store_draft_in_step();
    return commit_outcome(checked_document(std::move(next)));
}

EditResult Model::set_wrap_tie(std::size_t string, bool on) {
    return commit_outcome(as_edit(document_.set_wrap_tie(string, on)));
}

EditResult Model::set_draft_connection(std::size_t string, StringConnection connection) {
    return commit_outcome(as_edit(document_.set_draft_connection(string, connection)));
}

} // namespace lutmora_engine
