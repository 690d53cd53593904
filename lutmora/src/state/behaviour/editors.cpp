// Applying the three editors against their targets, and the direct history
// edits of the key, the tempo and a step's beats.
#include "state/behaviour/actions.hpp"
#include "state/behaviour/handlers.hpp"

#include <utility>

namespace lutmora::state::behaviour {

using lutmora_engine::Document;

namespace {

// Whether an editor's apply still speaks for the editor open now and for
// the current document.
template <class Editor>
bool target_current(const AppState& state, const Editor& editor,
                    const views::TargetSnapshot& snapshot) {
    // The action's snapshot is checked first against the current document and its token, then
    // against the editor's own snapshot. An editor closed, marked stale or reopened on another
    // snapshot since the action was raised fails here. The test of `editor.snapshot` has to
    // precede its dereference in the last term.
    return views::transformation_target_ok(snapshot, state.model.document(),
                                           state.document_token) &&
           editor.open && !editor.stale && editor.snapshot &&
           snapshot.is_same_snapshot(*editor.snapshot);
}

void report_stale(AppState& state) {
    state.status_notice = state.translated_notice(authoring_target_changed);
}

// Clears the status notice only if it is the stale-target sentence, which a successful apply has
// answered; a notice about something else stays. Callers run this after the model has accepted the
// edit, so a refused one leaves the editor open with its snapshot.
template <class Editor>
void close_after_success(AppState& state, Editor& editor) {
    if (state.status_notice == state.translated_notice(authoring_target_changed)) {
        state.status_notice.reset();
    }
    editor.open = false;
    editor.snapshot.reset();
}

// Records `changed` as one undoable step unless it equals the current
// document; a copy that fails the document check is refused with its
// sentence and nothing is recorded.
void record_direct_edit(AppState& state, Document changed) {
    if (changed == state.model.document()) {
        return;
    }
    if (auto valid = changed.validate(); !valid) {
        state.status_notice = state.translated_notice(valid.error().message());
        return;
    }
    state.model.commit(std::move(changed));
}

} // namespace

void apply_intent_editor(AppState& state, const action::ApplyIntentEditor& action) {
    views::IntentEditorState& editor = state.workspace.editors.intent;
    if (!target_current(state, editor, action.snapshot)) {
        report_stale(state);
        return;
    }
    // The model decides before anything else changes: on a refusal the audition plays on and no
    // new search is submitted.
    auto applied = state.model.set_draft_intent(action.intent);
    if (!applied) {
        report(state, applied);
        return;
    }
    close_after_success(state, editor);
    state.stop_audition();
    state.resubmit_search();
}

void apply_hand_editor(AppState& state, const action::ApplyHandEditor& action) {
    views::HandEditorState& editor = state.workspace.editors.hand;
    if (!target_current(state, editor, action.snapshot)) {
        report_stale(state);
        return;
    }
    // The edit is given a copy of the current document as its base, which the check above has just
    // matched to the editor's target. Unlike the other two editors, this one neither stops the
    // audition nor resubmits the search.
    const Document base = state.model.document();
    auto applied = state.model.apply_hand_edit(base, action.fingering);
    if (!applied) {
        report(state, applied);
        return;
    }
    close_after_success(state, editor);
}

void apply_tuning_editor(AppState& state, const action::ApplyTuningEditor& action) {
    views::TuningEditorState& editor = state.workspace.editors.tuning;
    if (!target_current(state, editor, action.snapshot)) {
        report_stale(state);
        return;
    }
    // The action carries only the pitches, so the capo comes from the document in its snapshot;
    // the target check must therefore run first.
    auto applied = state.model.set_custom_tuning(action.pitches, action.snapshot.document->capo);
    if (!applied) {
        report(state, applied);
        return;
    }
    close_after_success(state, editor);
    state.stop_audition();
    state.workspace.fretboard.first_fret = views::initial_first_fret;
    state.resubmit_search();
}

// The search is resubmitted whatever `record_direct_edit` did. Choosing the key already set adds
// no history step but still starts a search.
void set_key(AppState& state, const action::SetKey& action) {
    Document changed = state.model.document();
    changed.key = action.key;
    record_direct_edit(state, std::move(changed));
    state.resubmit_search();
}

void set_tempo(AppState& state, const action::SetTempo& action) {
    // Stopped before the comparison, so setting the tempo already in force also ends the audition,
    // though it records nothing.
    state.stop_audition();
    Document changed = state.model.document();
    changed.bpm = action.bpm;
    record_direct_edit(state, std::move(changed));
}

void set_step_beats(AppState& state, const action::SetStepBeats& action) {
    state.stop_audition();
    Document changed = state.model.document();
    // The cursor may be empty or lie past the last step. With 4 steps the indices 0 to 3 are
    // accepted; a cursor of 4 returns with the document untouched, the audition already stopped.
    if (!changed.cursor || *changed.cursor >= changed.steps.size()) {
        return;
    }
    changed.steps[*changed.cursor].beats = action.beats;
    record_direct_edit(state, std::move(changed));
}

} // namespace lutmora::state::behaviour
