// Entering chords: the chord symbol of the draft, and appending the draft as
// a step.
#include <lutmora_engine/domain/entries/entries.hpp>

#include "domain/document/draft.hpp"
#include "domain/document/parsed_chord.hpp"
#include "domain/entries/edit_check.hpp"

#include <harmony_core/catalog/chord.hpp>

#include <algorithm>
#include <optional>
#include <string>

namespace lutmora_engine::entries {
namespace {

using harmony_core::Chord;
using harmony_core::PitchClass;

// The draft has frets whose lowest sounding note is not `root`.
bool lowest_note_is_not(const Document& document, PitchClass root) {
    // A draft without frets gives false. Frets that sound nothing have no bass, which differs from
    // every root, so they give true.
    return document.draft.frets && Shape::bass_pitch_class(document, *document.draft.frets) != root;
}

// How the entry goes on once the new chord is known.
enum class Path : std::uint8_t {
    Unchanged,  // return the document as it is, re-checked
    DetachOnly, // return the detached document, re-checked
    WriteChord, // write the new chord into a copy
    ResetFirst, // reset the draft, then write the new chord
};

Path path_of(bool same_chord, bool bass_mismatch, ChordEntryMode mode, const Document& document) {
    switch (mode) {
    case ChordEntryMode::Keep:
        // Retyping the chord already there leaves the draft alone unless its frets stand on the
        // wrong bass.
        return same_chord && !bass_mismatch ? Path::Unchanged : Path::WriteChord;
    case ChordEntryMode::Reset:
        // A reset is also needed for the same chord when the intent was changed. If nothing
        // differs, only a selected step is left to detach.
        if (!same_chord || bass_mismatch || !document.draft_intent.is_default()) {
            return Path::ResetFirst;
        }
        return document.cursor ? Path::DetachOnly : Path::Unchanged;
    }
    return Path::WriteChord;
}

} // namespace

std::expected<Document, EditError> append_draft(const Document& document) {
    if (document.steps.size() >= max_steps) {
        return std::unexpected(EditError::plain(EditErrorKind::ProgressionFull));
    }
    if (!document.draft.frets) {
        return std::unexpected(EditError::plain(EditErrorKind::NoPlayableShape));
    }
    Document copy = document;
    const std::optional<std::size_t> selected = detail::selected_step(copy);
    // The new step goes right after the selected one, or at the end without a selection. With step
    // 1 of five selected it lands at index 2 and the old step 2 moves to 3.
    const std::size_t at = selected ? *selected + 1 : copy.steps.size();
    const Step step{copy.draft, new_step_beats, copy.draft_intent, copy.draft_performance};
    copy.steps.insert(copy.steps.begin() + static_cast<std::ptrdiff_t>(at), step);
    // The new step is a copy of the draft, so selecting it keeps draft and selected step equal.
    copy.cursor = at;
    return detail::checked_document(std::move(copy));
}

std::expected<Document, EditError> set_chord_symbol(const Document& document, std::string_view text,
                                                    ChordEntryMode mode) {
    auto typed = harmony_core::parse_chord_symbol(text);
    if (!typed) {
        return std::unexpected(EditError::of(ValidationError::of(std::move(typed.error()))));
    }
    const PitchClass root = typed->root();
    const bool keep = mode == ChordEntryMode::Keep;

    const std::optional<Chord> old_parsed = detail::parsed_chord(document.draft.chord);
    const std::optional<PitchClass> previous_bass =
        document.draft_intent.bass ? document.draft_intent.bass
                                   : (old_parsed ? old_parsed->bass() : std::nullopt);

    std::optional<PitchClass> bass = typed->bass();
    // `Keep` carries the old bass over only when it equals the new root: after C/G, typing G keeps
    // the bass G, while typing F drops it. A bass typed in the symbol comes first.
    if (!bass && keep && previous_bass == root) {
        bass = previous_bass;
    }
    const Chord chord = Chord::make(root, typed->quality(), bass);

    // Under `Keep` a foreign lowest note counts only while the intent is default; under `Reset` it
    // counts regardless.
    const bool bass_mismatch = !chord.bass() && lowest_note_is_not(document, root) &&
                               (!keep || document.draft_intent.is_default());
    bool same_chord = false;
    if (old_parsed) {
        // The old chord is rebuilt with the bass that was in force, so a bass set only in the
        // intent also takes part in the comparison. Without an old chord the two never count as
        // the same.
        const Chord old_chord =
            Chord::make(old_parsed->root(), old_parsed->quality(), previous_bass);
        same_chord = old_chord.name() == chord.name();
    }

    Document copy = document;
    switch (path_of(same_chord, bass_mismatch, mode, document)) {
    case Path::Unchanged:
        return detail::checked_document(std::move(copy));
    case Path::DetachOnly:
        return detail::checked_document(document.detach_draft());
    case Path::ResetFirst:
        copy = document.detach_draft();
        // The old wishes go, pins included, but the frets are not cleared here; the tests further
        // down decide whether they still fit.
        copy.draft_intent = VoicingIntent{};
        copy.draft_performance.fill(StringConnection::Repluck);
        break;
    case Path::WriteChord:
        break;
    }

    copy.draft.chord = chord.name();
    copy.draft_intent.bass = bass;
    copy.draft_intent.material.clear();
    // The material and this flag must be cleared before `is_default` is asked below, since either
    // could make the intent differ from a default one.
    copy.draft_intent.author_fingering = false;

    // A bare chord over a default intent stands on its root: frets whose
    // lowest note is another one are searched again.
    if (!chord.bass() && copy.draft_intent.is_default() && lowest_note_is_not(copy, root)) {
        copy.draft.set_frets(std::nullopt);
    }
    if (copy.draft.frets) {
        if (auto fits = copy.draft.validate_with_intent(copy, copy.draft_intent); !fits) {
            // Frets that do not fit the new chord are an error only when the intent holds the
            // shape. Otherwise they are dropped, together with any authored fingering, and the
            // chord remains as a target for the search.
            if (copy.draft_intent.keep_shape) {
                return std::unexpected(EditError::of(std::move(fits.error())));
            }
            copy.draft.set_frets(std::nullopt);
        }
    }
    // The draft is stored before the final check, so that the check sees the step as it will be
    // returned.
    copy.store_draft_in_step();
    return detail::checked_document(std::move(copy));
}

} // namespace lutmora_engine::entries
