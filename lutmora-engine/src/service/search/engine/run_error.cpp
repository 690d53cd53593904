// Display sentences of phrase arrangement run failures.
#include <lutmora_engine/service/search/engine/run_error.hpp>

#include <base_core/invariant.hpp>
#include <base_core/message_table.hpp>

#include <fmt/format.h>

#include <array>

namespace lutmora_engine::run {
namespace {

// Fixed sentences, or the pattern the carried step number fills. Kinds whose
// cause speaks for itself have an empty row.
constexpr std::array<base_core::MessageRow<PhraseRunErrorKind>, 7> run_sentences{{
    {PhraseRunErrorKind::InvalidDocument, ""},
    {PhraseRunErrorKind::NoSteps, "Add progression steps before connecting voices"},
    {PhraseRunErrorKind::Cancelled, "Phrase arrangement cancelled"},
    {PhraseRunErrorKind::LockedStepUnrealized, "Locked step {} still needs a realization"},
    {PhraseRunErrorKind::StepSearch, "Step {}: {}"},
    {PhraseRunErrorKind::Arrangement, ""},
    {PhraseRunErrorKind::InvalidArrangement, ""},
}};
// Rows out of order stop the build, so a new kind needs its row in the matching place.
static_assert(base_core::rows_in_order(run_sentences));

} // namespace

// The text comes from the carried cause, from a pattern filled with it, or from the table alone.
// The type asked of cause_of must be the one stored with that kind where the error was made.
std::string PhraseRunError::message() const {
    const std::string_view text = base_core::sentence_of(kind, run_sentences);
    switch (kind) {
    case PhraseRunErrorKind::InvalidDocument:
    case PhraseRunErrorKind::InvalidArrangement:
        return base_core::cause_of<ValidationError>(*this).message();
    case PhraseRunErrorKind::LockedStepUnrealized:
        // The pattern is read from the table at run time, so its placeholders are not checked at
        // compile time and must be kept in step with the arguments. Step number 3 gives "Locked
        // step 3 still needs a realization".
        return fmt::format(fmt::runtime(text), base_core::cause_of<std::uint64_t>(*this));
    case PhraseRunErrorKind::StepSearch: {
        const StepSearchFailure& failed = base_core::cause_of<StepSearchFailure>(*this);
        // Nests the search's own sentence: number 2 with a NoMaterial failure reads "Step 2: Place
        // notes or choose a harmonic target first".
        return fmt::format(fmt::runtime(text), failed.step, failed.failure.message());
    }
    case PhraseRunErrorKind::Arrangement:
        return base_core::cause_of<fret_core::phrase::ArrangementError>(*this).message();
    case PhraseRunErrorKind::NoSteps:
    case PhraseRunErrorKind::Cancelled:
        return std::string(text);
    }
    // Reached only by a value outside the listed kinds.
    return std::string(text);
}

} // namespace lutmora_engine::run
