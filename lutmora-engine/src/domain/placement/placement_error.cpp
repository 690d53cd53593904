// Display sentences of refused recommendations and arrangement proposals.
#include <lutmora_engine/domain/placement/placement_error.hpp>

#include <base_core/invariant.hpp>
#include <base_core/message_table.hpp>

#include <array>

namespace lutmora_engine {
namespace {

// Fixed sentences; the check's row is empty, its cause speaks for itself.
constexpr std::array<base_core::MessageRow<PlacementErrorKind>, 15> placement_sentences{{
    {PlacementErrorKind::StaleRecommendation,
     "The project changed; compare a fresh harmony recommendation"},
    {PlacementErrorKind::NotConcrete, "Choose a named harmony with a concrete fingering"},
    {PlacementErrorKind::SelectedStepGone, "The selected step no longer exists"},
    {PlacementErrorKind::IntentChanged,
     "The recommendation changed a held string, voice target or authored search constraint"},
    {PlacementErrorKind::KeptShapeMoved,
     "The selected shape is kept; release it before changing fret positions"},
    {PlacementErrorKind::HandChanged,
     "The recommendation changed an authored hand without the reviewed realization policy"},
    {PlacementErrorKind::ProgressionNotEmpty, "The progression is no longer empty"},
    {PlacementErrorKind::NoStartingSketch,
     "Choose a concrete starting sketch before beginning the progression"},
    {PlacementErrorKind::InsertionGone, "The insertion position no longer exists"},
    {PlacementErrorKind::ProgressionFull, "The progression has reached 64 steps"},
    {PlacementErrorKind::StaleArrangement,
     "The progression changed; compare a fresh voice-leading proposal"},
    {PlacementErrorKind::StepCountChanged, "Arrangement changed the number of steps"},
    {PlacementErrorKind::ArrangementIntentChanged, "Arrangement changed authored musical intent"},
    {PlacementErrorKind::ArrangementHandChanged,
     "Arrangement changed an authored hand without the reviewed realization policy"},
    {PlacementErrorKind::Check, ""},
}};
// A row placed out of its kind's position stops the build here. A new kind needs its row at the
// same position as in the enum and a larger array size.
static_assert(base_core::rows_in_order(placement_sentences),
              "one row per kind, in declaration order");

} // namespace

// Builds the text in one of two ways: a failed check hands over to the message of the error it
// carries, and any other kind takes its fixed sentence from the table. A refusal of kind
// `InsertionGone`, for example, reads "The insertion position no longer exists" and needs no
// cause.
std::string PlacementError::message() const {
    if (kind == PlacementErrorKind::Check) {
        // The next line dereferences `cause`, so whoever builds an error of kind `Check` has to
        // fill it in. The other kinds return below without looking at `cause`.
        LUTMORA_INVARIANT(cause.has_value(), "a placement refusal carries the cause of its kind");
        return cause->message();
    }
    // Copied into a string of its own, so the caller owns the text like the one returned for a
    // failed check.
    return std::string(base_core::sentence_of(kind, placement_sentences));
}

} // namespace lutmora_engine
