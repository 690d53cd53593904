// Display sentences of document and shape check failures.
#include <lutmora_engine/domain/document/validation_error.hpp>

#include <base_core/message_table.hpp>

#include <fmt/format.h>

#include <array>

namespace lutmora_engine {
namespace {

// Fixed sentences, or the prefix written before the carried cause. Kinds
// whose cause speaks for itself have an empty row.
constexpr std::array<base_core::MessageRow<ValidationErrorKind>, 22> validation_sentences{{
    {ValidationErrorKind::UnsupportedSchema, "Unsupported project schema "},
    {ValidationErrorKind::Tuning, ""},
    {ValidationErrorKind::InvalidCapoOrTempo, "Invalid capo or tempo"},
    {ValidationErrorKind::TooManySteps, "A project supports at most 64 steps"},
    {ValidationErrorKind::InvalidSelectedStep, "Invalid selected step"},
    {ValidationErrorKind::Performance, ""},
    {ValidationErrorKind::LibraryTooLarge, "Personal shape library exceeds 256 entries"},
    {ValidationErrorKind::InvalidLibraryEntry, "Invalid personal shape identity or name"},
    {ValidationErrorKind::LibraryShapeWithoutFrets, "A saved personal shape needs concrete frets"},
    {ValidationErrorKind::InvalidBeats, "Step length must be 1–16 beats"},
    {ValidationErrorKind::DraftDisagreesWithStep, "Selected step and editing shape disagree"},
    {ValidationErrorKind::Intent, ""},
    {ValidationErrorKind::HandWithoutFrets, "An authored hand needs concrete string positions"},
    {ValidationErrorKind::HandDisagreesWithFrets,
     "The authored hand disagrees with its string positions: "},
    {ValidationErrorKind::ChordSymbol, ""},
    {ValidationErrorKind::ShapeWithoutTarget, "A shape needs notes or a harmonic target"},
    {ValidationErrorKind::UnplayableFret, "A shape contains an unplayable fret"},
    {ValidationErrorKind::PinsNotPreserved, "The shape does not preserve its pinned strings"},
    {ValidationErrorKind::UnrequestedNote, "The saved shape adds an unrequested note"},
    {ValidationErrorKind::MissingRequiredNote, "The saved shape omits a required note"},
    {ValidationErrorKind::BassMismatch, "The realized bass does not match the authored bass"},
    {ValidationErrorKind::MelodyMismatch,
     "The realized highest note does not match the melody target"},
}};
// A row placed out of enum order stops the build, so a new kind needs its row at the matching
// position and a larger array size.
static_assert(base_core::rows_in_order(validation_sentences),
              "one row per kind, in declaration order");

using base_core::cause_of;

} // namespace

// Looks up the kind's row first, then takes one of three ways: the row alone, the row followed by
// the carried cause, or the cause's own sentence in place of the row. A new kind that carries a
// cause needs a case here besides its row.
std::string ValidationError::message() const {
    const std::string_view text = base_core::sentence_of(kind, validation_sentences);
    switch (kind) {
    case ValidationErrorKind::UnsupportedSchema:
        // The row ends in a space, so schema 9 reads "Unsupported project schema 9". The type
        // named in `cause_of` has to be the one this kind carries, here as in the cases below.
        return fmt::format("{}{}", text, cause_of<std::uint32_t>(*this));
    case ValidationErrorKind::Tuning:
        // The row of this kind is empty, so `text` is left out and the tuning error supplies the
        // whole sentence.
        return cause_of<TuningError>(*this).message();
    case ValidationErrorKind::Performance:
        return cause_of<PerformanceError>(*this).message();
    case ValidationErrorKind::Intent:
        // The namespace is spelled out because inside this member function a plain `message` would
        // find the member and hide the free function. Its view is copied into a string for the
        // return type.
        return std::string(lutmora_engine::message(cause_of<IntentError>(*this)));
    case ValidationErrorKind::HandDisagreesWithFrets:
        // The row ends in a colon and a space, and the text of the hand error follows directly.
        return fmt::format("{}{}", text,
                           fret_core::text_form(cause_of<fret_core::AuthoredHandError>(*this)));
    case ValidationErrorKind::ChordSymbol:
        return cause_of<harmony_core::HarmonyError>(*this).message();
    // These kinds carry their full sentence in the table. They are listed one by one instead of
    // under `default`, so a compiler that checks switches over enums can report a kind that has no
    // case.
    case ValidationErrorKind::InvalidCapoOrTempo:
    case ValidationErrorKind::TooManySteps:
    case ValidationErrorKind::InvalidSelectedStep:
    case ValidationErrorKind::LibraryTooLarge:
    case ValidationErrorKind::InvalidLibraryEntry:
    case ValidationErrorKind::LibraryShapeWithoutFrets:
    case ValidationErrorKind::InvalidBeats:
    case ValidationErrorKind::DraftDisagreesWithStep:
    case ValidationErrorKind::HandWithoutFrets:
    case ValidationErrorKind::ShapeWithoutTarget:
    case ValidationErrorKind::UnplayableFret:
    case ValidationErrorKind::PinsNotPreserved:
    case ValidationErrorKind::UnrequestedNote:
    case ValidationErrorKind::MissingRequiredNote:
    case ValidationErrorKind::BassMismatch:
    case ValidationErrorKind::MelodyMismatch:
        return std::string(text);
    }
    // Reached only if `kind` holds a value outside the cases above; the function still has to
    // return a string.
    return std::string(text);
}

} // namespace lutmora_engine
