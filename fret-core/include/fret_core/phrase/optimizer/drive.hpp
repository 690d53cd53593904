// The phrase arrangement planner's entry: the cheapest choice of one
// candidate per step.
#pragma once

#include <fret_core/cancellation.hpp>
#include <fret_core/phrase/plan/arrangement_plan.hpp>
#include <fret_core/phrase/plan/config.hpp>
#include <fret_core/phrase/plan/error.hpp>

#include <cstdint>
#include <expected>
#include <span>

namespace fret_core::phrase::optimizer {

// Plans the arrangement of `steps` with the smallest total cost: the static
// cost of every chosen shape plus the movement cost of every move (and of the
// move back to the first step when `config.cyclic`). The answer is exact and
// deterministic; ties go to the earliest candidates in the search's order.
// In order: `Cancelled` when `cancel` already reports a stale request; the
// input check (`scoring::check_phrase` with `step_limit`); every candidate's
// check and profile (`InvalidVoicing`); a single step takes its allowed
// candidate of lowest static cost (the first on ties) whatever the budgets;
// otherwise the budget pre-check (`EvaluationLimit`), the edge tables and the
// path search (`Cancelled`, `BudgetReached`, `NoRoute`). `cancel` is asked
// before every profile, measured transition, pass, counted path pair and
// transition of the plan. Nothing partial is ever returned.
[[nodiscard]] std::expected<ArrangementPlan, ArrangementError>
drive(std::span<const PhraseStep> steps, const ArrangementConfig& config, CancellationTest cancel,
      std::uint64_t step_limit);

} // namespace fret_core::phrase::optimizer
