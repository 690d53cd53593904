// Display sentences of the planner's refusals.
#include <fret_core/phrase/plan/error.hpp>

#include <fret_core/phrase/plan/config.hpp>

#include <base_core/message_table.hpp>

#include <fmt/format.h>

#include <array>

namespace fret_core::phrase {
namespace {

// One row per stage, read by `display_name`; the names appear inside the two budget sentences
// below.
constexpr std::array<base_core::MessageRow<ArrangementStage>, 2> stage_names{{
    {ArrangementStage::CandidateEdges, "CandidateEdges"},
    {ArrangementStage::PathSearch, "PathSearch"},
}};
// Checked at compile time, so rows that fail the order check stop the build instead of producing a
// wrong name at run time.
static_assert(base_core::rows_in_order(stage_names));

// Indices are held 0-based and shown 1-based.
constexpr std::uint64_t shown(std::uint64_t index) noexcept {
    // For indices only, so index 0 reads as 1. Counts, limits and budgets are printed as they are.
    return index + 1;
}

namespace e = arrangement_error;

std::string text(const e::NoSteps&) {
    return "Add a progression step before arranging";
}
std::string text(const e::NoRoute&) {
    return "No route satisfies the supplied physical transition constraints";
}
// Prints the limit held in the error, because it varies by caller; the `StepLimit` sentence can
// use the constant `max_phrase_steps`.
std::string text(const e::ConstrainedStepLimit& error) {
    return fmt::format("A constrained phrase has {} steps; the limit is {}", error.steps,
                       error.limit);
}
std::string text(const e::StepLimit& error) {
    return fmt::format("A phrase has {} steps; the limit is {}", error.steps, max_phrase_steps);
}
std::string text(const e::NoEligibleVoicings& error) {
    return fmt::format("Step {} has no eligible voicings", shown(error.step));
}
std::string text(const e::TooManyVoicings& error) {
    return fmt::format("Step {} has {} voicings; the limit is {}", shown(error.step), error.count,
                       max_step_candidates);
}
// Passes on the fretting error's own sentence, without adding a step or voicing number.
std::string text(const e::Fretting& error) {
    return std::string(fretting::message(error.error));
}
// Both numbers are indices and so are shifted: step 0, candidate 2 reads "Step 1, voicing 3",
// followed by the message stored in the error.
std::string text(const e::InvalidVoicing& error) {
    return fmt::format("Step {}, voicing {}: {}", shown(error.step), shown(error.candidate),
                       error.message);
}
std::string text(const e::LockedVoicingMissing& error) {
    return fmt::format("The locked voicing {} does not exist at step {}", shown(error.candidate),
                       shown(error.step));
}
std::string text(const e::UnavailableChoice& error) {
    return fmt::format("Voicing {} is unavailable or conflicts with the locked choice at step {}",
                       shown(error.candidate), shown(error.step));
}
// Both values are counts, so neither is shifted.
std::string text(const e::SelectionLength& error) {
    return fmt::format("A selection needs {} steps, received {}", error.steps, error.received);
}
std::string text(const e::UnsupportedBudgets&) {
    return "Arrangement budgets exceed their supported bounds";
}
std::string text(const e::Cancelled&) {
    return "Phrase arrangement was cancelled";
}
// Comes from the pre-check, where `required` is the whole computed workload and nothing has been
// evaluated yet. A need of 26 edges against a budget of 20 reads "requires 26 CandidateEdges
// evaluations; the configured limit is 20".
std::string text(const e::EvaluationLimit& error) {
    return fmt::format("This phrase requires {} {} evaluations; the configured limit is {}. No "
                       "candidate set was silently reduced",
                       error.required, display_name(error.stage), error.budget);
}
// Shows the work performed against the budget, unlike `EvaluationLimit`, which shows the work
// needed.
std::string text(const e::BudgetReached& error) {
    return fmt::format(
        "Phrase arrangement reached the {} budget ({}/{}); no partial result was applied",
        display_name(error.stage), error.performed, error.budget);
}

} // namespace

std::string_view display_name(ArrangementStage stage) noexcept {
    return base_core::sentence_of(stage, stage_names);
}

// The visitor picks the `text` overload by the type of the held alternative. A new alternative in
// the variant therefore needs its own overload above, or this call does not compile.
std::string ArrangementError::message() const {
    return std::visit([](const auto& error) { return text(error); }, value);
}

} // namespace fret_core::phrase
