// Display sentences of refused recommendations and arrangement proposals.
#include <lutmora_engine/domain/placement/placement_error.hpp>

#include <base_core/invariant.hpp>
#include <base_core/message_table.hpp>

#include <array>

namespace lutmora_engine {
namespace {

using Kind = PlacementErrorKind;

// Fixed sentences; the check's row is empty, its cause speaks for itself.
constexpr std::array<base_core::MessageRow<Kind>, 15> placement_sentences{{
    {Kind::StaleRecommendation, "The project changed; compare a fresh harmony recommendation"},
    {Kind::NotConcrete, "Choose a named harmony with a concrete fingering"},
    {Kind::SelectedStepGone, "The selected step no longer exists"},
    {Kind::IntentChanged,
     "The recommendation changed a held string, voice target or authored search constraint"},
    {Kind::KeptShapeMoved, "The selected shape is kept; release it before changing fret positions"},
    {Kind::HandChanged,
     "The recommendation changed an authored hand without the reviewed realization policy"},
    {Kind::ProgressionNotEmpty, "The progression is no longer empty"},
    {Kind::NoStartingSketch, "Choose a concrete starting sketch before beginning the progression"},
    {Kind::InsertionGone, "The insertion position no longer exists"},
    {Kind::ProgressionFull, "The progression has reached 64 steps"},
    {Kind::StaleArrangement, "The progression changed; compare a fresh voice-leading proposal"},
    {Kind::StepCountChanged, "Arrangement changed the number of steps"},
    {Kind::ArrangementIntentChanged, "Arrangement changed authored musical intent"},
    {Kind::ArrangementHandChanged,
     "Arrangement changed an authored hand without the reviewed realization policy"},
    {Kind::Check, ""},
}};
static_assert(base_core::rows_in_order(placement_sentences),
              "one row per kind, in declaration order");

} // namespace

std::string PlacementError::message() const {
    if (kind == Kind::Check) {
        LUTMORA_INVARIANT(cause.has_value(), "a placement refusal carries the cause of its kind");
        return cause->message();
    }
    return std::string(base_core::sentence_of(kind, placement_sentences));
}

} // namespace lutmora_engine
