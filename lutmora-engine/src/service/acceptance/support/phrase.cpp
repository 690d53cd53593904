// The phrase proposal suite: its worker, its checks and its receipt.
#include "service/acceptance/support/phrase.hpp"

#include "service/acceptance/render/fixture.hpp"
#include "service/acceptance/support/fixtures.hpp"

#include <lutmora_engine/domain/model/history.hpp>
#include <lutmora_engine/infra/project/project_file.hpp>

#include <base_core/file/posix.hpp>

#include <optional>
#include <thread>
#include <variant>

namespace lutmora_engine::acceptance {
namespace {

using json_value::Array;
using json_value::Object;
using json_value::Value;

// Asks a search worker for a new arrangement of a phrase, tests the answer, applies it and writes
// a receipt. The document is saved with one step locked, and that same snapshot is the reference
// for the proposal, for undo and for the two side checks. Those side checks use models of their
// own, so the main model's history holds only the apply under test. The time, the pause and the
// worker come in through `PhraseSeams`, so the waiting can be driven without a real clock.
constexpr std::string_view phrase_scope =
    "Offline product proposal, explicit movement objective and atomic apply; candidate-graph "
    "optimum only. Held string positions do not prove acoustic sustain, fingering gestures or "
    "subjective sound quality.";
constexpr std::string_view before_name = "phrase-before";
// Names both the saved project and the rendered audio of the applied phrase; `before_name` is used
// for a project alone.
constexpr std::string_view after_name = "phrase-after";
constexpr std::string_view parallel_shape_name = "Saved while comparing";
constexpr std::string_view parallel_symbol = "Dm";

// The number counts only when its flag is set. Without the flag null is written, which keeps "no
// motion to measure" apart from a measured motion of 0.
Value optional_motion(bool present, std::int16_t motion) {
    return present ? Value::signed_integer(motion) : Value();
}

std::string project_path(const std::string& output_dir, std::string_view name) {
    return base_core::posix::join_path(output_dir,
                                       std::string(name) + std::string(project_file_suffix));
}

// Keeps the suite's worker from outliving it: on every way out it is asked
// to shut down and dropped, which joins its thread once the job has noticed.
class WorkerGuard {
public:
    // Takes the worker over by move. The deleted copies, which also rule out implicit moves, leave
    // one guard responsible for one shutdown.
    explicit WorkerGuard(SearchWorker worker) : worker_(std::move(worker)) {}
    WorkerGuard(const WorkerGuard&) = delete;
    WorkerGuard& operator=(const WorkerGuard&) = delete;
    // The result of the shutdown is ignored because a destructor has no way to report it. The
    // order matters: the shutdown call needs a live worker, so the reset comes second.
    ~WorkerGuard() {
        (void)worker_->shutdown_and_join();
        worker_.reset();
    }

    SearchWorker& operator*() noexcept { return *worker_; }
    SearchWorker* operator->() noexcept { return &*worker_; }

private:
    // Optional only so that the destructor can drop the worker at a chosen moment. It is filled
    // from construction until then, which lets the two operators dereference it unchecked.
    std::optional<SearchWorker> worker_;
};

// Posts the request and polls for its outcome until the deadline, then
// cancels it.
Outcome<run::PhraseArrangement> propose(const Document& before, const PhraseSeams& seams) {
    // Declared before the outcome, so it is destroyed last, and each return below passes through
    // its shutdown.
    WorkerGuard worker(seams.start_worker());
    worker->submit(before, phrase_search_options, phrase_job);
    // The deadline is measured on the same clock seam as the loop's test. A replacement clock must
    // move forward across the sleeps, or a worker that never answers would keep the loop going for
    // ever.
    const auto deadline = seams.now() + phrase_deadline;
    std::optional<SearchOutcome> outcome;
    // Polls before looking at the clock, so a result that arrived during the last pause is still
    // taken even if the deadline has passed meanwhile.
    while (!(outcome = worker->take_result())) {
        if (seams.now() >= deadline) {
            worker->cancel();
            return fail(phrase_deadline_text);
        }
        seams.sleep(phrase_poll_interval);
    }
    // The worker's own message is passed on unchanged, so a failed search can be told apart from a
    // late one or from an answer of the wrong kind.
    if (auto* failed = std::get_if<SearchFailed>(&*outcome)) {
        return std::unexpected(std::move(failed->message));
    }
    // The outcome can hold the results of other jobs too; the pointer form of `get_if` gives null
    // for those instead of throwing.
    auto* arrangement = std::get_if<run::PhraseArrangement>(&*outcome);
    if (arrangement == nullptr) {
        return fail(phrase_wrong_job_text);
    }
    return std::move(*arrangement);
}

// The proposal's own claims, before anything is applied.
Outcome<void> check_proposal(const Document& before, const run::PhraseArrangement& arrangement) {
    // Guards the comparison below and also `receipt_value`, which dereferences `current` without
    // testing it again.
    if (!arrangement.current) {
        return fail(phrase_lost_comparison_text);
    }
    // An equal cost passes: a proposal may keep the phrase as it is, but it may not make it worse.
    if (arrangement.proposal.total_cost > arrangement.current->total_cost) {
        return fail(phrase_objective_worse_text);
    }
    const auto& proposed = arrangement.after.steps;
    // The sizes are tested first so that neither index can run past the end; a phrase too short to
    // have the locked step fails. The step is compared whole, not only by its frets.
    const bool lock_kept = proposed.size() > phrase_locked_step &&
                           before.steps.size() > phrase_locked_step &&
                           proposed[phrase_locked_step] == before.steps[phrase_locked_step];
    return ensure(lock_kept, phrase_moved_lock_text);
}

// The document is held as a value, so it still shows the applied state while the model is moved
// back and forward through its history.
struct Applied {
    Document document;
    std::uint64_t changed_steps = 0;
};

// Applies the proposal to the model that produced `before`, then walks one step back and one
// forward. The model must therefore still be in the state of `before` when this is called, and it
// ends in the applied state.
Outcome<Applied> apply_with_history(Model& model, const Document& before,
                                    const run::PhraseArrangement& arrangement) {
    if (auto applied = with_message(model.apply_arrangement(arrangement.before, arrangement.after));
        !applied) {
        return std::unexpected(std::move(applied.error()));
    }
    if (auto valid = with_message(model.document().validate()); !valid) {
        return std::unexpected(std::move(valid.error()));
    }
    Applied applied{model.document(), 0};
    // Compares with the steps the proposal promised, so an apply that succeeds but alters a step
    // on the way is caught.
    if (applied.document.steps != arrangement.after.steps) {
        return fail(phrase_apply_differs_text);
    }
    applied.changed_steps = phrase::changed_step_count(before.steps, applied.document.steps);
    // When no fret position changed, undo and redo are not exercised at all, and the receipt then
    // gives `singleUndoRedoVerified` as false.
    if (applied.changed_steps > 0) {
        // A single undo has to bring back the entire earlier document, so an apply that was split
        // into several history entries would fail here.
        model.undo();
        if (model.document() != before) {
            return fail(phrase_undo_text);
        }
        model.redo();
        if (model.document() != applied.document) {
            return fail(phrase_redo_text);
        }
    }
    return applied;
}

// A newer edit (1 BPM faster) makes the proposal stale: refused, and the
// document untouched.
Outcome<void> check_stale_apply(const Document& before, const run::PhraseArrangement& arrangement) {
    // A model of its own, so the extra edit never reaches the history that the main run has
    // checked.
    Model model;
    if (auto loaded = with_message(model.load_document(before)); !loaded) {
        return loaded;
    }
    Document newer = model.document();
    // Adding 1 widens the tempo to int, hence the cast back; 120 becomes 121. The steps stay the
    // same, so the refusal must come from comparing more than the steps.
    newer.bpm = static_cast<std::uint16_t>(newer.bpm + 1);
    model.commit(std::move(newer));
    // Copied after the commit, so it holds the document exactly as the model kept it, and the
    // later comparison is with the state just before the refused apply.
    const Document kept = model.document();
    // An error is the wanted result here. Refusal alone is not enough: the document must also be
    // unchanged, which rules out a partial apply.
    const bool refused = !model.apply_arrangement(arrangement.before, arrangement.after);
    return ensure(refused && model.document() == kept, phrase_stale_applied_text);
}

// A detached draft and a library entry made while the proposal was being
// compared survive its apply.
Outcome<void> check_parallel_edits(const Document& before,
                                   const run::PhraseArrangement& arrangement) {
    Model model;
    if (auto loaded = with_message(model.load_document(before)); !loaded) {
        return loaded;
    }
    // Saved while the loaded shape is still the draft; after the detach and the new symbol below,
    // the entry would hold something else.
    if (auto saved = model.save_personal_shape(parallel_shape_name); !saved) {
        return std::unexpected(saved.error().message());
    }
    model.detach_draft();
    VoicingIntent intent = model.document().draft_intent;
    // `before` was taken with `keep_shape` set to lock a step, so it is cleared before the draft
    // is given a different chord.
    intent.keep_shape = false;
    if (auto set = with_message(model.set_draft_intent(intent)); !set) {
        return set;
    }
    if (auto entered = with_message(model.set_chord_symbol(parallel_symbol)); !entered) {
        return entered;
    }
    // All three are copies made just before the apply. The apply must succeed despite these edits,
    // unlike the tempo change, and must leave each of them equal to its copy.
    const Shape draft = model.document().draft;
    const VoicingIntent draft_intent = model.document().draft_intent;
    const std::vector<SavedShape> library = model.document().library;
    if (auto applied = with_message(model.apply_arrangement(arrangement.before, arrangement.after));
        !applied) {
        return applied;
    }
    const Document& after = model.document();
    return ensure(after.draft == draft && after.draft_intent == draft_intent &&
                      after.library == library,
                  phrase_overwrote_draft_text);
}

// Saves the applied document and compares it whole after reading it back. The file stays in
// `output_dir` beside the one saved before the search.
Outcome<void> check_roundtrip(const std::string& output_dir, const Document& applied) {
    const std::string path = project_path(output_dir, after_name);
    if (auto saved = with_message(project_file::save(path, applied)); !saved) {
        return saved;
    }
    const auto reopened = project_file::open(path);
    if (!reopened) {
        return std::unexpected(reopened.error().message());
    }
    return ensure(*reopened == applied, phrase_roundtrip_text);
}

// Called only after all checks have returned success, which is what the constant true entries rest
// on. Claims that depend on the run, such as `boundedSearch` and `changedStepCount`, are read from
// the arrangement or from `applied`.
Value receipt_value(const run::PhraseArrangement& arrangement, const Applied& applied,
                    Value render) {
    const auto& plan = arrangement.proposal;
    // The connections keep the order of the plan's transitions, and each also names its two steps,
    // so a reader need not rely on its place in the list.
    Array connections;
    for (const auto& move : plan.transitions) {
        connections.push_back(phrase::connection_json(move));
    }
    return Value::object(Object::from_members({
        {"boundedSearch", Value::boolean(arrangement.bounded_search)},
        {"candidateCounts", unsigned_array(arrangement.candidate_counts)},
        {"changedStepCount", Value::unsigned_integer(applied.changed_steps)},
        {"connections", Value::array(std::move(connections))},
        {"currentCost", Value::unsigned_integer(arrangement.current->total_cost)},
        {"edgeEvaluations", Value::unsigned_integer(plan.edge_evaluations)},
        {"lockedStep", Value::unsigned_integer(phrase_locked_step)},
        {"lockedStepPreserved", Value::boolean(true)},
        {"objectiveDidNotIncrease", Value::boolean(true)},
        {"parallelDraftAndLibraryPreserved", Value::boolean(true)},
        {"pathEvaluations", Value::unsigned_integer(plan.path_evaluations)},
        {"projectRoundtrip", Value::boolean(true)},
        {"proposedCost", Value::unsigned_integer(plan.total_cost)},
        {"render", std::move(render)},
        {"retainedOnlySteps", unsigned_array(arrangement.retained_only_steps)},
        {"schema", Value::string(std::string(phrase_schema))},
        {"scope", Value::string(std::string(phrase_scope))},
        {"selection", unsigned_array(plan.chosen)},
        {"singleUndoRedoVerified", Value::boolean(applied.changed_steps > 0)},
        {"staleApplyRejectedAtomically", Value::boolean(true)},
        {"steps", Value::unsigned_integer(applied.document.steps.size())},
    }));
}

} // namespace

namespace phrase {

// The hand, bass and top motions are signed and may be null, each under its own presence flag; the
// other counts are unsigned and are always written.
Value connection_json(const fret_core::phrase::PhraseTransition& move) {
    return Value::object(Object::from_members({
        {"bassMotionSemitones", optional_motion(move.bass_present, move.bass_motion)},
        {"changedStrings", Value::unsigned_integer(move.changed_strings)},
        {"cost", Value::unsigned_integer(move.cost())},
        {"departedVoices", Value::unsigned_integer(move.departed_voices)},
        {"enteredVoices", Value::unsigned_integer(move.entered_voices)},
        {"fromStep", Value::unsigned_integer(move.from_step)},
        {"handMotionFrets", optional_motion(move.hand_present, move.hand_motion)},
        {"heldStringPositions", unsigned_array(move.held_string_positions)},
        {"sharedAbsoluteMidi", unsigned_array(move.shared_absolute_midi)},
        {"toStep", Value::unsigned_integer(move.to_step)},
        {"topMotionSemitones", optional_motion(move.top_present, move.top_motion)},
        {"voiceMotionSemitones", Value::unsigned_integer(move.voice_motion_semitones)},
    }));
}

std::uint64_t changed_step_count(std::span<const Step> before, std::span<const Step> after) {
    // Only positions present on both sides are compared, so with 4 steps before and 3 after the
    // fourth is not counted. A changed symbol with the same frets doesn't count either.
    const std::size_t paired = std::min(before.size(), after.size());
    std::uint64_t changed = 0;
    for (std::size_t i = 0; i < paired; ++i) {
        // Position equality already ignores the fret byte of open and muted
        // strings.
        if (before[i].shape.frets != after[i].shape.frets) {
            ++changed;
        }
    }
    return changed;
}

} // namespace phrase

// The steady clock never jumps when the system time is set, so the deadline measures elapsed time
// only.
PhraseSeams PhraseSeams::real() {
    return {
        [] { return start_search_worker(); },
        [] { return std::chrono::steady_clock::now(); },
        [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
    };
}

// The order of the steps carries the proof: lock, snapshot, propose, check the claims, apply, and
// only then the side checks, the round trip and the render. Each failure returns at once, leaving
// in `output_dir` what was already written.
Outcome<Value> check_phrase_proposal(const std::string& output_dir, const Document& fixture,
                                     const PhraseSeams& seams) {
    Model model;
    if (auto loaded = with_message(model.load_document(fixture)); !loaded) {
        return std::unexpected(std::move(loaded.error()));
    }
    // The step is selected first so that its intent is what gets read, marked and written back;
    // the lock then belongs to that step.
    model.select_step(phrase_locked_step);
    VoicingIntent locked = model.document().draft_intent;
    locked.keep_shape = true;
    if (auto set = with_message(model.set_draft_intent(locked)); !set) {
        return std::unexpected(std::move(set.error()));
    }
    // A copy taken after the lock is set. Taken earlier, it would send the worker an unlocked
    // phrase, and undo would no longer lead back to it.
    const Document before = model.document();
    if (auto saved =
            with_message(project_file::save(project_path(output_dir, before_name), before));
        !saved) {
        return std::unexpected(std::move(saved.error()));
    }

    auto arrangement = propose(before, seams);
    if (!arrangement) {
        return std::unexpected(std::move(arrangement.error()));
    }
    if (auto claims = check_proposal(before, *arrangement); !claims) {
        return std::unexpected(std::move(claims.error()));
    }
    auto applied = apply_with_history(model, before, *arrangement);
    if (!applied) {
        return std::unexpected(std::move(applied.error()));
    }
    // Both checks start again from `before` and share one signature, so neither sees the applied
    // model and their order does not matter.
    for (const auto check : {check_stale_apply, check_parallel_edits}) {
        if (auto held = check(before, *arrangement); !held) {
            return std::unexpected(std::move(held.error()));
        }
    }
    if (auto roundtrip = check_roundtrip(output_dir, applied->document); !roundtrip) {
        return std::unexpected(std::move(roundtrip.error()));
    }
    auto render =
        render_fixture(output_dir, after_name, applied->document, true, PlayingStyle::Strum);
    if (!render) {
        return std::unexpected(std::move(render.error()));
    }
    return receipt_value(*arrangement, *applied, std::move(*render));
}

Outcome<Value> check_phrase_proposal(const std::string& output_dir, const Document& fixture) {
    return check_phrase_proposal(output_dir, fixture, PhraseSeams::real());
}

} // namespace lutmora_engine::acceptance
