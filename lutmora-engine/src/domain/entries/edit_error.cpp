// Display sentences of refused edits.
#include <lutmora_engine/domain/entries/edit_error.hpp>

#include <base_core/invariant.hpp>
#include <base_core/message_table.hpp>

#include <array>
#include <variant>

namespace lutmora_engine {
namespace {

// Fixed sentences; kinds whose cause speaks for itself have an empty row.
constexpr std::array<base_core::MessageRow<EditErrorKind>, 7> edit_sentences{{
    {EditErrorKind::Check, ""},
    {EditErrorKind::PerformanceCheck, ""},
    {EditErrorKind::InvalidString, "Invalid string"},
    {EditErrorKind::FretOutOfRange, "The fret lies beyond this instrument's playable range"},
    {EditErrorKind::ProgressionFull, "The progression has reached 64 steps"},
    {EditErrorKind::NoPlayableShape, "Choose a playable shape first"},
    {EditErrorKind::HandEditorStale, "The project changed; reopen or reload the hand editor"},
}};
static_assert(base_core::rows_in_order(edit_sentences), "one row per kind, in declaration order");

// The sentence of the check an edit passes on; a refusal of such a kind
// built without its cause is a program fault.
struct CarriedSentence {
    std::string operator()(std::monostate) const {
        LUTMORA_INVARIANT(false, "an edit refusal carries the cause of its kind");
        return {};
    }
    std::string operator()(const ValidationError& error) const { return error.message(); }
    std::string operator()(const PerformanceError& error) const { return error.message(); }
};

} // namespace

std::string EditError::message() const {
    switch (kind) {
    case EditErrorKind::Check:
    case EditErrorKind::PerformanceCheck:
        return std::visit(CarriedSentence{}, cause);
    case EditErrorKind::InvalidString:
    case EditErrorKind::FretOutOfRange:
    case EditErrorKind::ProgressionFull:
    case EditErrorKind::NoPlayableShape:
    case EditErrorKind::HandEditorStale:
        return std::string(base_core::sentence_of(kind, edit_sentences));
    }
    return std::string(base_core::sentence_of(kind, edit_sentences));
}

} // namespace lutmora_engine
