// The kinds whose execution has rules of its own, one function each; the
// action visit of `apply_action` and the frame's dispatch call them.
#pragma once

#include "records/ui_action.hpp"
#include "state/app_state.hpp"

namespace lutmora::state::behaviour {

// A refusal becomes the status notice in the interface language: an edit's
// through `i18n::edit_refusal`, any other through its sentence.
void report_refusal(AppState& state, const lutmora_engine::EditError& refusal);
template <class Refusal>
void report_refusal(AppState& state, const Refusal& refusal) {
    state.status_notice = state.translated_notice(refusal.message());
}
// An edit's (or another model operation's) result: its refusal becomes the
// status notice.
template <class Result>
void report(AppState& state, const Result& result) {
    if (!result) {
        report_refusal(state, result.error());
    }
}
// After an edit that changed the document: stop and search again.
void refresh_if_changed(AppState& state, const lutmora_engine::Document& before);

// ---- chord entry (chord_entry.cpp) ----
void set_chord_symbol(AppState& state, const action::SetChordSymbol& action);
void set_step_chord_symbol(AppState& state, const action::SetStepChordSymbol& action);
void set_bass(AppState& state, const action::SetBass& action);
void start_new_chord(AppState& state);
void set_fret(AppState& state, const action::SetFret& action);

// ---- editors and direct history edits (editors.cpp) ----
void apply_intent_editor(AppState& state, const action::ApplyIntentEditor& action);
void apply_hand_editor(AppState& state, const action::ApplyHandEditor& action);
void apply_tuning_editor(AppState& state, const action::ApplyTuningEditor& action);
void set_key(AppState& state, const action::SetKey& action);
void set_tempo(AppState& state, const action::SetTempo& action);
void set_step_beats(AppState& state, const action::SetStepBeats& action);

// ---- arrangement proposals (arrangement.cpp) ----
void arrange_voices(AppState& state);
void cancel_arrangement(AppState& state);
void use_suggested_fingerings(AppState& state);
void hear_fingerings(AppState& state, const action::HearFingerings& action);

// ---- exports (playback.cpp) ----
void start_export(AppState& state, const action::StartExport& action);
void preview_export_sound(AppState& state, const action::PreviewExportSound& action);

// ---- the kinds the frame runs itself (dispatch.cpp) ----
void discard_changes(AppState& state);
void cancel_export(AppState& state);
void cancel_pending_decision(AppState& state);

// ---- the recovery dialog (recovery.cpp) ----
void review_recovery_snapshots(AppState& state);
void restore_recovery_snapshot(AppState& state, const action::RestoreRecoverySnapshot& action);
void dismiss_recovery_snapshot(AppState& state, const action::DismissRecoverySnapshot& action);
void restart_recovery_service(AppState& state);
void accept_recovery_failure(AppState& state);

} // namespace lutmora::state::behaviour
