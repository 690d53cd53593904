// The planner's input check.
#include <fret_core/phrase/plan/check.hpp>

namespace fret_core::phrase::scoring {

// Tests the phrase as a whole first, then each step in order, and reports only the first failure.
// Step and candidate indices in the errors are 0-based.
std::expected<void, ArrangementError> check_phrase(std::span<const PhraseStep> steps,
                                                   std::uint64_t step_limit,
                                                   const ArrangementConfig& config) {
    namespace e = arrangement_error;
    if (steps.empty()) {
        return std::unexpected(ArrangementError{e::NoSteps{}});
    }
    const std::uint64_t step_count = steps.size();
    if (step_count > step_limit) {
        // The general limit has its own error, which carries just the step count; any other limit
        // is reported together with its value, since the message cannot know it otherwise.
        if (step_limit == max_phrase_steps) {
            return std::unexpected(ArrangementError{e::StepLimit{step_count}});
        }
        return std::unexpected(ArrangementError{e::ConstrainedStepLimit{step_count, step_limit}});
    }
    // A budget equal to its maximum passes; one above it refuses the phrase, whatever its size.
    if (config.candidate_edge_budget > max_candidate_edge_budget ||
        config.path_search_budget > max_path_search_budget) {
        return std::unexpected(ArrangementError{e::UnsupportedBudgets{}});
    }
    for (std::uint64_t index = 0; index < step_count; ++index) {
        const PhraseStep& step = steps[index];
        const std::uint64_t count = step.candidates.size();
        if (count == 0) {
            return std::unexpected(ArrangementError{e::NoEligibleVoicings{index}});
        }
        if (count > max_step_candidates) {
            return std::unexpected(ArrangementError{e::TooManyVoicings{index, count}});
        }
        // The lock is a 0-based index into the candidates: with 3 candidates a lock of 2 passes
        // and a lock of 3 is refused. An unlocked step skips the test.
        if (step.locked && *step.locked >= count) {
            return std::unexpected(ArrangementError{e::LockedVoicingMissing{*step.locked, index}});
        }
    }
    return {};
}

} // namespace fret_core::phrase::scoring
