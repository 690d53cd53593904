// The two jobs of the search worker: the voicing run (the draft's fingerings
// and a proposal for every unrealized step) and the phrase run (the whole
// progression arranged for the least hand and voice movement).
#pragma once

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/domain/document/shape.hpp>
#include <lutmora_engine/domain/document/string_fret.hpp>
#include <lutmora_engine/domain/intent/voicing/voicing_intent.hpp>
#include <lutmora_engine/service/preferences/search_options.hpp>
#include <lutmora_engine/service/search/engine/run_error.hpp>
#include <lutmora_engine/service/search/engine/search_failure.hpp>
#include <lutmora_engine/service/search/engine/voicing_results.hpp>

#include <fret_core/cancellation.hpp>
#include <fret_core/phrase/plan/arrangement_plan.hpp>
#include <fret_core/phrase/plan/config.hpp>
#include <fret_core/phrase/plan/error.hpp>
#include <fret_core/pitch/class/fretting.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

namespace lutmora_engine::run {

// One entry of a step's candidate table: six optional sounding MIDI pitches
// and the six positions they come from.
using StepCandidate = fret_core::SoundingShape;
// The candidates of one step for the planner; a locked step offers exactly
// one, locked at index 0.
using StepTable = fret_core::phrase::PhraseStep;

// The most candidates one step's table holds, spread over the neck.
inline constexpr std::size_t step_candidate_limit = 48;
// Position groups by lowest fretted fret: 0–3, 4–7, … 16–19, 20 and above.
inline constexpr std::size_t neck_group_count = 6;
inline constexpr std::uint8_t neck_group_frets = 4;
// The planner's budgets and step limit for a phrase.
inline constexpr std::uint64_t phrase_edge_budget = 2'000'000;
inline constexpr std::uint64_t phrase_path_budget = 16'000'000;
inline constexpr std::uint64_t phrase_step_limit = fret_core::phrase::max_phrase_steps;

// The voicing run's proposal for one unrealized step.
struct StepVoicing {
    std::uint64_t step = 0; // index from 0
    VoicingIntent intent;   // the step's intent
    Shape shape;            // the step's shape, still without positions
    Frets frets{};          // the best-ranked fingering

    friend bool operator==(const StepVoicing&, const StepVoicing&) = default;
};

struct VoicingRun {
    // The draft shape's ranked fingerings, or why there are none.
    std::expected<search::VoicingResults, search::SearchFailure> draft;
    // In step order.
    std::vector<StepVoicing> steps;

    friend bool operator==(const VoicingRun&, const VoicingRun&) = default;
};

// A phrase arrangement proposal: apply `after` as one edit while the project
// still equals `before`, or drop it as stale.
struct PhraseArrangement {
    Document before; // the document the proposal was computed from
    Document after;  // the arranged document
    fret_core::phrase::ArrangementPlan proposal;
    std::vector<std::uint64_t> candidate_counts; // per step
    // Unlocked steps with positions of their own whose table held only those.
    std::vector<std::uint64_t> retained_only_steps;
    // The current fingering costed alike; only when every step had positions.
    std::optional<fret_core::phrase::ArrangementPlan> current;
    // Some step's bounded search stopped on its budget.
    bool bounded_search = false;

    friend bool operator==(const PhraseArrangement&, const PhraseArrangement&) = default;
};

// A step's candidate table with whether the step's own positions lead it.
struct StepCandidates {
    std::vector<StepCandidate> candidates;
    bool includes_own = false;

    friend bool operator==(const StepCandidates&, const StepCandidates&) = default;
};

// The planner configuration of a phrase: both budgets, the default weights,
// and `wrap` (the last step also moves back to the first).
[[nodiscard]] fret_core::phrase::ArrangementConfig arrangement_config(bool wrap);

// Searches the draft shape under its intent (placed as the draft, so the
// cursor step's ties hold), then every step that has no positions and is not
// under the cursor, each placed as itself; a step whose search fails or
// finds nothing gets no proposal. The loop stops once `cancellation` reports
// the request stale (the worker drops that outcome). Never fails as a whole.
[[nodiscard]] VoicingRun voicing_run(const Document& document, const SearchOptions& options,
                                     fret_core::CancellationTest cancellation);

// At most 48 candidates for a step of `document` with `shape`: its own
// positions first when it has some, then `ranked` dealt round-robin over the
// six neck groups (by the lowest fretted fret, 0 when none is fretted; ranked
// order kept within a group), skipping positions already taken. Each entry's
// pitches come from `fretting::sounding_pitches` under the document's open
// pitches with the capo; the first that cannot sound fails as the planner's
// `Fretting` error.
[[nodiscard]] std::expected<StepCandidates, fret_core::phrase::ArrangementError>
step_candidates(const Document& document, const Shape& shape,
                std::span<const search::VoicingCandidate> ranked);

// Arranges the progression of `document`: validates it, builds every step's
// table (a step whose intent keeps its shape is locked to its positions;
// the others search under `options`, keeping the fingerings that hold the
// step's ties), plans the least-cost assignment (`wrap`: the return to the
// first step counts too), costs the current fingering when every step has
// positions, and builds the arranged document (moved steps lose their
// authored hand; a selected step's shape and intent are mirrored into the
// draft) and validates it. `cancellation` is asked before each step, after
// each step's search and at the end; once stale it stays stale.
[[nodiscard]] std::expected<PhraseArrangement, PhraseRunError>
phrase_run(const Document& document, const SearchOptions& options, bool wrap,
           fret_core::CancellationTest cancellation);

} // namespace lutmora_engine::run
