// Entering chords into the project: a chord symbol into the draft, and the
// draft into the progression as a new step.
#pragma once

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/domain/entries/edit_error.hpp>

#include <cstdint>
#include <expected>
#include <string_view>

namespace lutmora_engine::entries {

// Whether a typed chord edits the draft where it stands or starts a fresh one.
enum class ChordEntryMode : std::uint8_t {
    Keep,  // change the chord of the draft (and of the selected step) in place
    Reset, // start a fresh sketch detached from the progression
};

// A copy of `document` with the draft appended as a new step of 4 beats
// (shape, intent and connections copied) right after the selected step, or
// at the end without a selection; the new step becomes the selected one.
// Refused, in this order, with `ProgressionFull` when the progression holds
// 64 steps, `NoPlayableShape` when the draft has no frets, or the document
// check's failure. `document` is never changed.
[[nodiscard]] std::expected<Document, EditError> append_draft(const Document& document);

// A copy of `document` whose draft carries the chord `text` names. The slash
// bass of the text wins; without one, keep mode keeps a previous bass (the
// intent's, else the old symbol's) that equals the new root, so that "C"
// over a bass target C reads "C/C". Keep mode leaves an unchanged chord
// alone (and re-checks it); reset mode detaches the draft and returns its
// intent to the default with every connection `Repluck`. Frets whose lowest
// note no longer fits a bass-less chord under a default intent are cleared,
// and so are frets the new chord refuses, unless `keep_shape` is set, which
// fails with the shape check's sentence. Refused with the chord parser's
// sentence for a text that does not parse, or the document check's failure;
// `document` is never changed.
[[nodiscard]] std::expected<Document, EditError>
set_chord_symbol(const Document& document, std::string_view text, ChordEntryMode mode);

} // namespace lutmora_engine::entries
