// Display sentences of bounded voicing search failures.
#include <lutmora_engine/service/search/engine/search_failure.hpp>

#include <fret_core/material/finishing/explanation.hpp>

#include <base_core/invariant.hpp>
#include <base_core/message_table.hpp>

#include <array>

namespace lutmora_engine::search {
namespace {

// Fixed sentences; kinds whose cause speaks for itself have an empty row.
// The cancellation and empty-result sentences are those of the fretboard
// core, which reports the same conditions in the same words.
constexpr std::array<base_core::MessageRow<SearchFailureKind>, 11> failure_sentences{{
    {SearchFailureKind::InvalidCapo, "Capo must be 0–12"},
    {SearchFailureKind::Tuning, ""},
    {SearchFailureKind::HandWindowBeyondNeck,
     "The requested hand window lies beyond the available neck with this capo"},
    {SearchFailureKind::Intent, ""},
    {SearchFailureKind::Cancelled, ""},
    {SearchFailureKind::ChordSymbol, ""},
    {SearchFailureKind::NoMaterial, "Place notes or choose a harmonic target first"},
    {SearchFailureKind::RestRefused, ""},
    {SearchFailureKind::HeldFretsOutsideWindows, "The held frets lie outside this hand window"},
    {SearchFailureKind::MaterialSearch, ""},
    {SearchFailureKind::NoFingering, ""},
}};
// Ties the order of the rows to the kinds at compile time; adding or moving a kind means editing
// the table too.
static_assert(base_core::rows_in_order(failure_sentences));

} // namespace

// Kinds with an empty row take their text from the carried cause or from the fretboard core, and
// the others return their row. A kind with an empty row must therefore have its own case, or the
// user would see a blank message.
std::string SearchFailure::message() const {
    const std::string_view text = base_core::sentence_of(kind, failure_sentences);
    switch (kind) {
    case SearchFailureKind::Tuning:
        return base_core::cause_of<TuningError>(*this).message();
    case SearchFailureKind::Intent:
        // The qualified name is needed because this member is also called message and would hide
        // the free function.
        return std::string(lutmora_engine::message(base_core::cause_of<IntentError>(*this)));
    // The sentence is looked up from a fixed core value, so no cause has to be carried for a
    // cancellation.
    case SearchFailureKind::Cancelled:
        return std::string(
            fret_core::material::message(fret_core::material::SearchError::Cancelled));
    case SearchFailureKind::ChordSymbol:
        return base_core::cause_of<harmony_core::HarmonyError>(*this).message();
    case SearchFailureKind::RestRefused:
        return base_core::cause_of<ValidationError>(*this).message();
    case SearchFailureKind::MaterialSearch:
        // Unlike the cancelled case, this one depends on which core error was stored, so the
        // failure must carry a SearchError.
        return std::string(fret_core::material::message(
            base_core::cause_of<fret_core::material::SearchError>(*this)));
    // Also a fixed core value. It suits the plain failure that rank_results makes when the ranking
    // ends without a result.
    case SearchFailureKind::NoFingering:
        return std::string(
            fret_core::explanation::message(fret_core::explanation::FinishingError::NoFingering));
    case SearchFailureKind::InvalidCapo:
    case SearchFailureKind::HandWindowBeyondNeck:
    case SearchFailureKind::NoMaterial:
    case SearchFailureKind::HeldFretsOutsideWindows:
        return std::string(text);
    }
    // Covers a value that is none of the listed kinds.
    return std::string(text);
}

} // namespace lutmora_engine::search
