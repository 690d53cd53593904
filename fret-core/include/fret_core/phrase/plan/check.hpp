// The input check every planner entry point runs first.
#pragma once

#include <fret_core/phrase/plan/config.hpp>
#include <fret_core/phrase/plan/error.hpp>

#include <cstdint>
#include <expected>
#include <span>

namespace fret_core::phrase::scoring {

// In this order, the first failure returned: no steps (`NoSteps`); more steps
// than `step_limit` (`StepLimit` when the limit is 64, else
// `ConstrainedStepLimit`); a budget above its supported bound
// (`UnsupportedBudgets`; a budget of 0 passes here); then per step from the
// first: no candidates (`NoEligibleVoicings`), more than 256
// (`TooManyVoicings`), a locked index not below the candidate count
// (`LockedVoicingMissing`). The candidates themselves are not looked into.
[[nodiscard]] std::expected<void, ArrangementError> check_phrase(std::span<const PhraseStep> steps,
                                                                 std::uint64_t step_limit,
                                                                 const ArrangementConfig& config);

} // namespace fret_core::phrase::scoring
