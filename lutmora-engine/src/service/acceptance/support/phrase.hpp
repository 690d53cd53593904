// The phrase proposal suite: the fingering arrangement of a whole
// progression, the way the interface uses it. A progression with one locked
// step goes to a search worker of the suite's own; the proposal must keep
// the lock and not worsen its own movement objective; applying it is atomic
// and one undoable step; a stale proposal is refused without a trace; a
// newer detached draft and library edit survive the apply; and the arranged
// progression survives the project file and renders cleanly.
#pragma once

#include "service/acceptance/support/artifacts.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/domain/document/step.hpp>
#include <lutmora_engine/infra/json/value.hpp>
#include <lutmora_engine/service/preferences/search_options.hpp>
#include <lutmora_engine/service/search/engine/worker.hpp>

#include <fret_core/phrase/transition/phrase_transition.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace lutmora_engine::acceptance {

inline constexpr std::string_view phrase_schema = "lutmora.phrase.v1";

inline constexpr std::size_t phrase_locked_step = 1;
// The arrangement request: barres, open strings first, frets 0 to 5, a
// stretch of 4, arranged as an open sequence.
inline constexpr SearchOptions phrase_search_options{0, 5, 4, true, true};
inline constexpr SearchJob phrase_job = SearchJob::OpenPhrase;
inline constexpr std::chrono::seconds phrase_deadline{20};
inline constexpr std::chrono::milliseconds phrase_poll_interval{5};

inline constexpr std::string_view phrase_deadline_text =
    "Offline phrase proposal exceeded its 20-second deadline";
inline constexpr std::string_view phrase_wrong_job_text =
    "Phrase worker returned the wrong job kind";
inline constexpr std::string_view phrase_lost_comparison_text =
    "The fully realized phrase lost its current comparison";
inline constexpr std::string_view phrase_objective_worse_text =
    "Phrase optimizer made its own explicit objective worse";
inline constexpr std::string_view phrase_moved_lock_text =
    "Phrase proposal changed the locked step";
inline constexpr std::string_view phrase_apply_differs_text =
    "Atomic phrase apply differs from the compared proposal";
inline constexpr std::string_view phrase_undo_text =
    "One undo did not restore the entire previous phrase";
inline constexpr std::string_view phrase_redo_text =
    "One redo did not restore the entire applied phrase";
inline constexpr std::string_view phrase_stale_applied_text =
    "A stale phrase proposal was applied or partially changed the document";
inline constexpr std::string_view phrase_overwrote_draft_text =
    "Phrase apply overwrote a newer detached draft or personal library edit";
inline constexpr std::string_view phrase_roundtrip_text =
    "Arranged phrase project roundtrip changed the result";

namespace phrase {

// The connection object of one move of the proposal: its motions (null
// where the move has none), voices, held strings, shared notes and the sum
// of its cost terms.
[[nodiscard]] json_value::Value connection_json(const fret_core::phrase::PhraseTransition& move);

// Pairs `before` and `after` up to the shorter length and counts the pairs
// whose shapes differ: one realized and the other not, or any of the six
// positions differing in kind or, fretted, in fret.
[[nodiscard]] std::uint64_t changed_step_count(std::span<const Step> before,
                                               std::span<const Step> after);

} // namespace phrase

// What the suite reaches outside itself for: its worker, the monotonic
// clock and the sleep between polls. Tests hand in a silent worker or a
// clock of their own; the run uses the real ones.
struct PhraseSeams {
    std::function<SearchWorker()> start_worker;
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::milliseconds)> sleep;

    [[nodiscard]] static PhraseSeams real();
};

// Runs the suite on `fixture` (a fully realized progression of at least two
// steps), writing "phrase-before.lutmora", "phrase-after.lutmora" and the
// "phrase-after" render into `output_dir`, and gives the receipt. The first
// failure's sentence (the model's, the worker's, the project file's and the
// render's passed on unchanged); what was written before it stays. Once
// started, the worker is shut down and joined on every way out.
[[nodiscard]] Outcome<json_value::Value> check_phrase_proposal(const std::string& output_dir,
                                                               const Document& fixture,
                                                               const PhraseSeams& seams);
[[nodiscard]] Outcome<json_value::Value> check_phrase_proposal(const std::string& output_dir,
                                                               const Document& fixture);

} // namespace lutmora_engine::acceptance
