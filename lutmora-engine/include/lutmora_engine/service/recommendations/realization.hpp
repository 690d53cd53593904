// Realizing one recommended harmony on the six strings: a neck-diverse pool
// of fingerings from the bounded search, those that keep the neighbours'
// string ties, and the one the phrase planner finds moves least between the
// actual neighbouring shapes.
#pragma once

#include <lutmora_engine/domain/document/shape.hpp>
#include <lutmora_engine/domain/document/string_fret.hpp>
#include <lutmora_engine/service/preferences/search_options.hpp>
#include <lutmora_engine/service/recommendations/catalog.hpp>
#include <lutmora_engine/service/recommendations/recommendation_error.hpp>
#include <lutmora_engine/service/recommendations/target_realization.hpp>
#include <lutmora_engine/service/search/engine/placement.hpp>
#include <lutmora_engine/service/search/engine/run.hpp>
#include <lutmora_engine/service/search/engine/voicing_results.hpp>

#include <fret_core/cancellation.hpp>
#include <fret_core/phrase/plan/error.hpp>

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <vector>

namespace lutmora_engine {
struct Document;
} // namespace lutmora_engine

namespace lutmora_engine::recommendations::realization {

// The most fingerings compared for one target, dealt over the neck as a
// phrase step's table is.
inline constexpr std::size_t option_pool_limit = run::step_candidate_limit;

struct OptionPool {
    std::vector<run::StepCandidate> candidates;
    // Some searched fingering is not in the pool.
    bool truncated = false;

    friend bool operator==(const OptionPool&, const OptionPool&) = default;
};

// The planner's window around the target: one locked table per realized
// neighbour and the target's own table, with what each stands for.
struct PlanWindow {
    std::vector<run::StepTable> tables;
    std::vector<PlanStep> steps;

    friend bool operator==(const PlanWindow&, const PlanWindow&) = default;
};

// Where the target is placed for the search, the string-tie check and the
// authored hand: the replaced step, the draft of an empty progression
// (which the target follows as its second step), or the insertion index.
[[nodiscard]] search::RealizationPlacement anchor_of(const Placement& placement);

// At most 48 candidates: `kept` first when given, then `ranked` dealt
// round-robin over the six neck regions (`run::step_candidates`), each
// position once. `truncated` when `ranked` is not empty and some of its
// positions are not in the pool. Positions that cannot sound under the
// document's instrument fail as the planner's `Fretting` error.
[[nodiscard]] std::expected<OptionPool, fret_core::phrase::ArrangementError>
option_pool(const Document& document, const std::optional<Frets>& kept,
            std::span<const search::VoicingCandidate> ranked);

// Appends `neighbour` to `window` as a locked table of its own positions,
// standing for `step`; a neighbour without positions appends nothing.
// Positions that cannot sound fail as the planner's `Fretting` error and
// leave the window unchanged.
[[nodiscard]] std::expected<void, fret_core::phrase::ArrangementError>
anchor_option(const Document& document, const Shape& neighbour, PlanStep step, PlanWindow& window);

// The fingering of `target` at `placement` with the least movement between
// its realized neighbours (the previous step, or the draft of an empty
// progression, and the following step), searched under `options`. Refused
// with `KeptShapeRefused` when the intent keeps a shape that does not
// realize the target, the search's failure when no kept shape stands in,
// `NoTieKeepingRealization` when no candidate keeps the neighbours' string
// ties, the planner's or a fretting failure as `Arrangement`, or the realized
// shape's check as `InvalidRealization`; `Cancelled` once `cancellation`
// reports the request stale after the search (or where a refused kept shape
// skips it). The document must be valid and `placement` its own.
[[nodiscard]] std::expected<TargetRealization, RecommendationError>
realize_target(const Document& document, const Placement& placement,
               const RecommendationTarget& target, const SearchOptions& options,
               fret_core::CancellationTest cancellation);

} // namespace lutmora_engine::recommendations::realization
