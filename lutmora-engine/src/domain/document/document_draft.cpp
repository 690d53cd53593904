// The draft's own operations: a new voicing intent for it, and its
// description from the frets it holds.
#include <lutmora_engine/domain/document/chord_naming.hpp>
#include <lutmora_engine/domain/document/document.hpp>

#include "domain/document/draft.hpp"
#include "domain/document/parsed_chord.hpp"

#include <harmony_core/catalog/chord.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace lutmora_engine {

// Only the draft's chord and intent change here. A selected step is not updated, so a caller with
// a selection must still store the draft in it before the document check compares the two.
void detail::describe_draft_from_frets(Document& document, Frets frets) {
    // Reads the old draft symbol as its naming hint, so it has to run before that symbol is
    // replaced at the end.
    std::optional<std::string> symbol = document.shape_chord_name(frets);
    VoicingIntent& intent = document.draft_intent;
    intent.material = Shape::pitch_classes(document.open_pitch_classes(), frets);
    // Uses the new name, not the stored one. The view points into `symbol`, which may therefore be
    // moved from only after this call.
    intent.omitted_intervals = pitch::omitted_fifth(
        document.sounding_open_pitches(),
        symbol ? std::optional<std::string_view>(*symbol) : std::nullopt, frets);
    intent.top.reset();
    intent.top_midi.reset();
    intent.bass.reset();
    intent.author_fingering = true;
    document.draft.chord = std::move(symbol);
}

// All edits go to a copy, so a refusal leaves this document as it was.
std::expected<Document, ValidationError> Document::with_draft_intent(VoicingIntent intent) const {
    if (auto own = intent.validate(highest_usable_fret(capo)); !own) {
        return std::unexpected(ValidationError::of(own.error()));
    }
    if (!draft.chord && intent.material.empty() && draft.frets) {
        intent.material = Shape::pitch_classes(open_pitch_classes(), *draft.frets);
    }
    Document copy = *this;
    // The symbol carries the bass, so it is rebuilt from the old root and quality with the new
    // bass. A symbol that does not parse stays unchanged.
    if (const auto chord = detail::parsed_chord(copy.draft.chord)) {
        copy.draft.chord =
            harmony_core::Chord::make(chord->root(), chord->quality(), intent.bass).name();
    }
    copy.draft_intent = std::move(intent);
    if (copy.draft.frets) {
        // Frets that no longer fit are an error only when the shape must be kept.
        if (auto fits = copy.draft.validate_with_intent(copy, copy.draft_intent); !fits) {
            if (copy.draft_intent.keep_shape) {
                return std::unexpected(std::move(fits.error()));
            }
            // A search realizes the shape again for its symbol or material;
            // bare notes without either stay as they are.
            if (copy.draft.chord || !copy.draft_intent.material.empty()) {
                copy.draft.set_frets(std::nullopt);
            }
        }
    }
    // Must precede the check, which refuses a draft that differs from its selected step.
    copy.store_draft_in_step();
    if (auto checked = copy.validate(); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    return copy;
}

} // namespace lutmora_engine
