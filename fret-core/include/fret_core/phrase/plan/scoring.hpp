// Assembling the plan of a chosen path, and costing a selection the caller
// already holds.
#pragma once

#include <fret_core/cancellation.hpp>
#include <fret_core/phrase/plan/arrangement_plan.hpp>
#include <fret_core/phrase/plan/config.hpp>
#include <fret_core/phrase/plan/error.hpp>
#include <fret_core/phrase/tables/candidate_tables.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

namespace fret_core::phrase::scoring {

// The plan of `chosen` (one candidate index per step of `candidates`): the
// hand summaries and static costs of the chosen candidates, the record of
// each move from step s to s+1 (and from the last step to step 0 when
// `config.cyclic`), and their total. When `cancel` is given it is asked
// before each move (`Cancelled`). A choice that does not fit its table is a
// program fault.
[[nodiscard]] std::expected<ArrangementPlan, ArrangementError>
build_plan(std::span<const CandidateTable> candidates, std::span<const std::uint64_t> chosen,
           const ArrangementConfig& config, std::uint64_t edge_evaluations,
           std::uint64_t path_evaluations, std::optional<CancellationTest> cancel);

// Costs `selection`, one candidate index per step, with the planner's
// measurement: the input check with the step limit 64, then `SelectionLength`
// when the selection's length differs from the step count, then per step an
// index outside the candidates or other than the locked one
// (`UnavailableChoice`) and the step's candidate check (`InvalidVoicing`).
// Both evaluation counts of the plan are 0.
[[nodiscard]] std::expected<ArrangementPlan, ArrangementError>
score_assignment(std::span<const PhraseStep> steps, std::span<const std::uint64_t> selection,
                 const ArrangementConfig& config);

} // namespace fret_core::phrase::scoring
