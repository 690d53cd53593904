// Display sentences of document and shape check failures.
#include <lutmora_engine/domain/document/validation_error.hpp>

#include <base_core/message_table.hpp>

#include <fmt/format.h>

#include <array>

namespace lutmora_engine {
namespace {

using Kind = ValidationErrorKind;

// Fixed sentences, or the prefix written before the carried cause. Kinds
// whose cause speaks for itself have an empty row.
constexpr std::array<base_core::MessageRow<Kind>, 22> validation_sentences{{
    {Kind::UnsupportedSchema, "Unsupported project schema "},
    {Kind::Tuning, ""},
    {Kind::InvalidCapoOrTempo, "Invalid capo or tempo"},
    {Kind::TooManySteps, "A project supports at most 64 steps"},
    {Kind::InvalidSelectedStep, "Invalid selected step"},
    {Kind::Performance, ""},
    {Kind::LibraryTooLarge, "Personal shape library exceeds 256 entries"},
    {Kind::InvalidLibraryEntry, "Invalid personal shape identity or name"},
    {Kind::LibraryShapeWithoutFrets, "A saved personal shape needs concrete frets"},
    {Kind::InvalidBeats, "Step length must be 1–16 beats"},
    {Kind::DraftDisagreesWithStep, "Selected step and editing shape disagree"},
    {Kind::Intent, ""},
    {Kind::HandWithoutFrets, "An authored hand needs concrete string positions"},
    {Kind::HandDisagreesWithFrets, "The authored hand disagrees with its string positions: "},
    {Kind::ChordSymbol, ""},
    {Kind::ShapeWithoutTarget, "A shape needs notes or a harmonic target"},
    {Kind::UnplayableFret, "A shape contains an unplayable fret"},
    {Kind::PinsNotPreserved, "The shape does not preserve its pinned strings"},
    {Kind::UnrequestedNote, "The saved shape adds an unrequested note"},
    {Kind::MissingRequiredNote, "The saved shape omits a required note"},
    {Kind::BassMismatch, "The realized bass does not match the authored bass"},
    {Kind::MelodyMismatch, "The realized highest note does not match the melody target"},
}};
static_assert(base_core::rows_in_order(validation_sentences),
              "one row per kind, in declaration order");

using base_core::cause_of;

} // namespace

std::string ValidationError::message() const {
    const std::string_view text = base_core::sentence_of(kind, validation_sentences);
    switch (kind) {
    case Kind::UnsupportedSchema:
        return fmt::format("{}{}", text, cause_of<std::uint32_t>(*this));
    case Kind::Tuning:
        return cause_of<TuningError>(*this).message();
    case Kind::Performance:
        return cause_of<PerformanceError>(*this).message();
    case Kind::Intent:
        return std::string(lutmora_engine::message(cause_of<IntentError>(*this)));
    case Kind::HandDisagreesWithFrets:
        return fmt::format("{}{}", text,
                           fret_core::text_form(cause_of<fret_core::AuthoredHandError>(*this)));
    case Kind::ChordSymbol:
        return cause_of<harmony_core::HarmonyError>(*this).message();
    case Kind::InvalidCapoOrTempo:
    case Kind::TooManySteps:
    case Kind::InvalidSelectedStep:
    case Kind::LibraryTooLarge:
    case Kind::InvalidLibraryEntry:
    case Kind::LibraryShapeWithoutFrets:
    case Kind::InvalidBeats:
    case Kind::DraftDisagreesWithStep:
    case Kind::HandWithoutFrets:
    case Kind::ShapeWithoutTarget:
    case Kind::UnplayableFret:
    case Kind::PinsNotPreserved:
    case Kind::UnrequestedNote:
    case Kind::MissingRequiredNote:
    case Kind::BassMismatch:
    case Kind::MelodyMismatch:
        return std::string(text);
    }
    return std::string(text);
}

} // namespace lutmora_engine
