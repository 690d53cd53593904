// `apply_action`: one interface action executed on the application state,
// then the rules that hold after every action.
#include "state/behaviour/actions.hpp"

#include "state/behaviour/handlers.hpp"

#include "i18n/descriptions.hpp"

#include <base_core/overloaded.hpp>

#include <utility>

namespace lutmora::state::behaviour {

using lutmora_engine::Document;

namespace {

// The kinds that edit a shape and may drop its authored hand.
bool edits_shapes(const UiAction& action) {
    return is_one_of<action::ApplyHarmonyRecommendation, action::ApplyTransformation,
                     action::SetChordSymbol, action::SetStepChordSymbol, action::ChooseCandidate,
                     action::SetFixedString, action::SetDraftIntent, action::ApplyIntentEditor,
                     action::SetBass, action::SetTuning, action::SetCustomTuning,
                     action::ApplyTuningEditor, action::UseSuggestedFingerings>(action);
}

// The kinds after which an older notice is not brought back.
bool replaces_notice(const UiAction& action) {
    return is_one_of<action::OpenProjectPath, action::StartExport, action::Save, action::SaveAs,
                     action::Open, action::NewProject>(action);
}

// A hand that was there and is gone, on positions that changed.
bool hand_dropped(const lutmora_engine::Shape& before, const lutmora_engine::Shape& after) {
    return before.authored_fingering && !after.authored_fingering && before.frets != after.frets;
}

// Steps are compared index by index, so only when both documents have the same number of them.
// After an insertion or removal the indices would pair different steps.
bool dropped_an_authored_hand(const Document& before, const Document& now) {
    if (before.steps.size() == now.steps.size() && !before.steps.empty()) {
        for (std::size_t i = 0; i < before.steps.size(); ++i) {
            if (hand_dropped(before.steps[i].shape, now.steps[i].shape)) {
                return true;
            }
        }
    }
    // The draft counts only when no step is selected before or after.
    return !before.cursor && !now.cursor && hand_dropped(before.draft, now.draft);
}

// Whether a step move changed the selection.
bool selection_moved(const Document& before, const Document& now) {
    if (before.cursor && now.cursor) {
        return *before.cursor != *now.cursor;
    }
    return before.cursor.has_value() != now.cursor.has_value();
}

// Runs the one handler that matches the action's kind. The action is passed by reference so that
// handlers can move its contents out; what remains still tells its kind, and that is all
// apply_action asks of it afterwards.
void execute(AppState& state, UiAction& action) {
    lutmora_engine::Model& model = state.model;
    // Hands every result to `report` and returns whether the edit succeeded, so a refused edit
    // skips the follow-up steps inside the `if` that uses it.
    const auto reported = [&](const auto& result) {
        report(state, result);
        return result.has_value();
    };
    // The usual follow-up of an edit: what sounds belongs to the old document, and so do the
    // listed candidates.
    const auto refresh = [&] {
        state.stop_audition();
        state.resubmit_search();
    };
    std::visit(
        base_core::Overloaded{
            // ---- project files and the window ----
            [&](action::NewProject) {
                if (state.file_operation_active()) {
                    return;
                }
                // The decision is recorded in both cases, before replace_document runs. With
                // unsaved changes nothing is replaced here, and the decision stays pending until
                // another action discards the changes or cancels it.
                state.pending_decision = NewDocumentDecision{};
                if (!model.has_unsaved_changes()) {
                    state.replace_document();
                }
            },
            [&](action::Open) { state.project_file_dialog(false, false); },
            [&](action::Save) { state.project_file_dialog(true, false); },
            [&](action::SaveAs) { state.project_file_dialog(true, true); },
            [&](action::OpenProjectPath& open) { state.open_project_path(std::move(open.path)); },
            [&](action::RequestClose) { state.request_close(); },
            [&](action::CancelPendingDecision) { cancel_pending_decision(state); },
            [&](action::DiscardChanges) { discard_changes(state); },
            [&](action::ResetPreferences) { state.reset_preferences(); },
            [&](action::RefreshAudioDevices) {
                // A success says nothing; only a failure reaches the status line.
                if (auto refreshed = state.audio.refresh_devices(); !refreshed) {
                    state.status_notice = state.translated_notice(refreshed.error());
                }
            },
            // ---- crash recovery ----
            [&](action::ReviewRecoverySnapshots) { review_recovery_snapshots(state); },
            [&](action::RestoreRecoverySnapshot& restore) {
                restore_recovery_snapshot(state, restore);
            },
            [&](action::DismissRecoverySnapshot& dismiss) {
                dismiss_recovery_snapshot(state, dismiss);
            },
            [&](action::RestartRecovery) { restart_recovery_service(state); },
            [&](action::AcceptRecoveryFailure) { accept_recovery_failure(state); },
            // ---- dialogs and editors ----
            [&](action::OpenIntentEditor) {
                views::open_intent_editor(state.workspace.editors.intent, model.document(),
                                          state.document_token);
            },
            [&](action::OpenHandEditor) {
                views::open_hand_editor(state.workspace.editors.hand, model.document(),
                                        state.document_token);
            },
            [&](action::OpenHarmonyExplorer) { state.workspace.harmony_window_open = true; },
            [&](action::OpenTransformations) { state.workspace.transformation_open = true; },
            [&](action::OpenExportDialog) {
                views::ExportDialogState& dialog = state.workspace.export_dialog;
                // While an export is busy its options stay as they are. Otherwise the dialog
                // starts from the sound currently chosen in the workspace.
                if (!dialog.busy) {
                    dialog.options.sound = state.workspace.sound;
                }
                views::open_export_dialog(dialog, model.document());
            },
            [&](action::ApplyIntentEditor& apply) { apply_intent_editor(state, apply); },
            [&](action::ApplyHandEditor& apply) { apply_hand_editor(state, apply); },
            [&](action::ApplyTuningEditor& apply) { apply_tuning_editor(state, apply); },
            // ---- chord entry and the sketch ----
            [&](action::SetChordSymbol& set) { set_chord_symbol(state, set); },
            [&](action::SetStepChordSymbol& set) { set_step_chord_symbol(state, set); },
            [&](action::SetBass& set) { set_bass(state, set); },
            [&](action::StartNewChord) { start_new_chord(state); },
            [&](action::ChooseCandidate& choose) {
                // No search is resubmitted, because resubmit_search would clear the very list the
                // candidate was picked from. The fretboard only moves if the chosen shape does not
                // fit in its window.
                if (reported(model.choose_candidate(choose.frets))) {
                    state.stop_audition();
                    state.fretted_range(choose.frets);
                }
            },
            [&](action::SetFret& set) { set_fret(state, set); },
            [&](action::SetFixedString& set) {
                // A refused edit keeps the running audition and the present candidates, as refresh
                // is reached only on success.
                if (reported(model.set_fixed_string(set.string, set.position))) {
                    refresh();
                }
            },
            [&](action::SetDraftIntent& set) {
                if (reported(model.set_draft_intent(std::move(set.intent)))) {
                    refresh();
                }
            },
            [&](action::SetStringConnection& set) {
                state.apply_string_performance_edit(set.snapshot, set.string,
                                                    ConnectionEdit{set.connection},
                                                    state.interface_language());
            },
            [&](action::SetWrapTie& set) {
                state.apply_string_performance_edit(set.snapshot, set.string, WrapTieEdit{set.on},
                                                    state.interface_language());
            },
            [&](action::ResubmitSearch) { state.resubmit_search(); },
            // ---- the progression ----
            [&](action::AddToProgression) {
                if (reported(model.append_draft_and_detach())) {
                    refresh();
                }
            },
            [&](action::SelectStep select) {
                // Selecting is not reported as an edit. The search always restarts and the sound
                // is not stopped here.
                model.select_step(select.index);
                state.resubmit_search();
                // The selection may bring in a shape elsewhere on the neck, so the window is moved
                // to show the sketch.
                state.show_sketch();
            },
            [&](action::RemoveSelectedStep) {
                if (reported(model.remove_selected_step())) {
                    refresh();
                }
            },
            [&](action::DuplicateSelectedStep) { reported(model.duplicate_selected_step()); },
            [&](action::MoveSelectedStep move) {
                // A move does not restart the voicing search by itself. The rules in apply_action
                // still drop the recommendations when the document changed, and restart the search
                // if an arrangement was waiting.
                if (reported(model.move_selected_step(move.offset))) {
                    state.stop_audition();
                }
            },
            [&](action::SetStepBeats set) { set_step_beats(state, set); },
            // ---- harmony, transformations and arrangement ----
            [&](action::ApplyHarmonyRecommendation& apply) {
                // The window closes only after the model has accepted the recommendation; a
                // refusal leaves it open with its list, so another one can be tried.
                if (reported(model.apply_harmony_recommendation(
                        apply.base, apply.placement, apply.index, apply.shape, apply.intent))) {
                    state.stop_audition();
                    state.workspace.harmony_window_open = false;
                    state.clear_recommendations();
                    state.resubmit_search();
                    // Reads the draft as the accepted edit left it, so it has to follow the model
                    // call.
                    state.show_sketch();
                }
            },
            [&](action::PlayHarmonyCandidate& play) {
                play_harmony_candidate(state, play.candidate);
            },
            [&](action::ApplyTransformation& apply) {
                // Works like a harmony recommendation: a refused preview keeps the transformation
                // window open and the current sound playing.
                if (reported(model.apply_transformation(apply.preview))) {
                    state.stop_audition();
                    state.workspace.transformation_open = false;
                    state.resubmit_search();
                    state.show_sketch();
                }
            },
            [&](action::ArrangeVoices) { arrange_voices(state); },
            [&](action::CancelArrangement) { cancel_arrangement(state); },
            [&](action::UseSuggestedFingerings) { use_suggested_fingerings(state); },
            [&](action::HearFingerings hear) { hear_fingerings(state, hear); },
            // ---- personal shapes ----
            [&](action::SavePersonalShape& save) {
                reported(model.save_personal_shape(save.name));
            },
            [&](action::UsePersonalShape use) {
                // On success the search is repeated and the view follows the recalled shape; a
                // refusal leaves both alone.
                if (reported(model.use_personal_shape(use.id, use.restore_instrument))) {
                    refresh();
                    state.show_sketch();
                }
            },
            [&](action::DeletePersonalShape remove) { model.delete_personal_shape(remove.id); },
            // ---- key, instrument and tempo ----
            [&](action::SetKey set) { set_key(state, set); },
            [&](action::SetTuning& set) {
                if (reported(model.set_tuning(set.tuning, std::nullopt, set.capo))) {
                    state.stop_audition();
                    // The old window may not suit the new instrument: fretted_range limits its
                    // start by the capo, which this edit can change.
                    state.workspace.fretboard.first_fret = views::initial_first_fret;
                    state.resubmit_search();
                }
            },
            [&](action::SetCustomTuning& set) {
                if (reported(model.set_custom_tuning(set.pitches, set.capo))) {
                    state.stop_audition();
                    // Same return to the initial position as for a listed tuning, since the capo
                    // can change here too.
                    state.workspace.fretboard.first_fret = views::initial_first_fret;
                    state.resubmit_search();
                }
            },
            [&](action::SetTempo set) { set_tempo(state, set); },
            [&](action::Undo) {
                // The sound stops and the search restarts even when there is nothing to undo; only
                // a real step touches the model and the token.
                state.stop_audition();
                if (!model.undo_entries().empty()) {
                    model.undo();
                    // Targets captured under the old token are checked against this new one by
                    // authored_hand_target_ok. The new token also keeps apply_action from bringing
                    // back an older authored-hand notice.
                    state.document_token = views::fresh_document_token();
                }
                state.resubmit_search();
            },
            [&](action::Redo) {
                state.stop_audition();
                // Mirrors Undo: an empty redo history leaves the document and its token as they
                // were.
                if (!model.redo_entries().empty()) {
                    model.redo();
                    state.document_token = views::fresh_document_token();
                }
                state.resubmit_search();
            },
            // ---- playback and export ----
            [&](action::Play play_action) { play(state, play_action.target, play_action.style); },
            [&](action::Stop) { state.stop_audition(); },
            [&](action::StartExport& start) { start_export(state, start); },
            [&](action::PreviewExportSound& preview) { preview_export_sound(state, preview); },
            [&](action::CancelExport) { cancel_export(state); },
        },
        action);
}

} // namespace

// Only sets the translated text. When this runs inside an action, apply_action marks it as a
// refusal by noticing that the status notice changed, so no flag needs setting here.
void report_refusal(AppState& state, const lutmora_engine::EditError& refusal) {
    state.status_notice = i18n::edit_refusal(state.interface_language(), refusal);
}

// Compares the whole document with a copy taken before the edit. A refused edit, or an accepted
// one that leaves an equal document, therefore neither cuts the sound nor restarts the search.
void refresh_if_changed(AppState& state, const Document& before) {
    if (state.model.document() != before) {
        state.stop_audition();
        state.resubmit_search();
    }
}

void apply_action(AppState& state, UiAction action) {
    // This must be a copy, because the model's document changes during execute and every rule
    // below compares the two states.
    const Document before = state.model.document();
    const views::DocumentToken token = state.document_token;
    const AuthoredHandNotice previous_notice = state.authored_hand_notice;
    const bool previous_shadowed = state.authored_notice_shadowed;
    // Reset before the handler runs, so that a value other than None afterwards can only come from
    // this action, such as Adjusted from set_fret.
    state.authored_hand_notice = AuthoredHandNotice::None;
    // The refusal of an earlier action gives way to whatever this one says:
    // its own refusal, or the state it leaves (Playing, Ready, ...).
    if (state.notice_is_refusal) {
        state.status_notice.reset();
        state.notice_is_refusal = false;
        state.notice_from_transport = false;
    }
    // Taken after an old refusal was removed. If the same edit is refused twice with the same
    // text, the second text is compared with an empty notice and still counts as new.
    const std::optional<std::string> kept_notice = state.status_notice;

    execute(state, action);

    // Notices that were already showing and stayed the same do not count. Whatever text the action
    // added or changed is treated as its refusal and gives way at the next action.
    if (state.status_notice && state.status_notice != kept_notice) {
        state.notice_is_refusal = true;
        // Set for Play alone; every other kind that leaves a new notice makes it false.
        state.notice_from_transport = std::holds_alternative<action::Play>(action);
    }

    const Document& now = state.model.document();
    // 1. A shape edit that dropped an authored hand whose positions changed.
    if (edits_shapes(action) && dropped_an_authored_hand(before, now)) {
        // Cleared replaces whatever the handler itself set, and being a new notice it is shown
        // unshadowed.
        state.authored_hand_notice = AuthoredHandNotice::Cleared;
        state.authored_notice_shadowed = false;
    }
    // 2. An action that changed nothing leaves a showing notice in place.
    if (!replaces_notice(action) && state.document_token == token && now == before &&
        state.authored_hand_notice == AuthoredHandNotice::None) {
        // Reached only if the token is also unchanged. An undo or redo step that happens to leave
        // an equal document still took a new token, so the old notice is not brought back.
        state.authored_hand_notice = previous_notice;
        state.authored_notice_shadowed = previous_shadowed;
    }
    // 3. Editors whose target moved.
    const bool moved =
        std::holds_alternative<action::MoveSelectedStep>(action) && selection_moved(before, now);
    // `moved` is true only when a step move changed the cursor, for example from 2 to 3. This lets
    // the editors' check tell a moved step from a selection changed by other actions.
    views::mark_stale_editors(state.workspace.editors, before, now, moved);
    // 4. The string performance menu.
    views::PerformanceMenuState& menu = state.workspace.performance_menu;
    // The check uses the document and token as they are after the action, so both an edit and a
    // replaced document can end the match.
    if (menu.target && !views::authored_hand_target_ok(*menu.target, now, state.document_token)) {
        // The target is kept and only marked; nothing here clears the mark again.
        menu.stale = true;
    }
    // 5. Results computed for the old document.
    if (now != before) {
        // This also removes the harmony preview and a play target pointing at it, through
        // clear_candidates.
        state.clear_recommendations();
        state.phrase_outcome.reset();
        // The waiting arrangement was asked for the old document. Handlers that already
        // resubmitted the search have set `arranging` to false, so this does not start it a second
        // time.
        if (state.arranging) {
            state.resubmit_search();
        }
    }
}

} // namespace lutmora::state::behaviour
