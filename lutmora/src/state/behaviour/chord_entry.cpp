// The chord entry's edits and a click on the fretboard, which may let the
// clicked string sound at once.
#include "state/behaviour/actions.hpp"
#include "state/behaviour/handlers.hpp"

#include <lutmora_engine/infra/audio/session/planning/playing_style.hpp>

namespace lutmora::state::behaviour {

using lutmora_engine::Document;

// Needs no snapshot check, unlike the step variant below. The copy of the document lets
// refresh_if_changed decide whether anything must follow.
void set_chord_symbol(AppState& state, const action::SetChordSymbol& action) {
    const Document before = state.model.document();
    report(state, state.model.set_chord_symbol_reset(action.chord));
    refresh_if_changed(state, before);
}

void set_step_chord_symbol(AppState& state, const action::SetStepChordSymbol& action) {
    // The request carries the target it was made for. If the selection or document has moved on,
    // it is refused before the model is touched, so the chord cannot land on another step.
    if (!views::authored_hand_target_ok(action.snapshot, state.model.document(),
                                        state.document_token)) {
        state.status_notice = state.translated_notice(step_changed_text);
        return;
    }
    const Document before = state.model.document();
    report(state, state.model.set_chord_symbol(action.chord));
    refresh_if_changed(state, before);
}

void set_bass(AppState& state, const action::SetBass& action) {
    if (!views::authored_hand_target_ok(action.snapshot, state.model.document(),
                                        state.document_token)) {
        state.status_notice = state.translated_notice(bass_changed_text);
        return;
    }
    const Document before = state.model.document();
    // A rebuild submits a whole intent, the same way SetDraftIntent does; otherwise only the bass
    // is passed on as an edit.
    if (action.rebuild) {
        // Starts from the current intent, so every setting but the bass carries over.
        lutmora_engine::VoicingIntent intent = before.draft_intent;
        intent.bass = action.bass;
        report(state, state.model.set_draft_intent(std::move(intent)));
    } else {
        report(state, state.model.edit_draft_intent(action.bass));
    }
    refresh_if_changed(state, before);
}

// Success or refusal is reported alike, and the search restarts only if committing changed the
// document.
void start_new_chord(AppState& state) {
    const Document before = state.model.document();
    report(state, state.model.validate_and_commit());
    refresh_if_changed(state, before);
}

Document single_string_document(const Document& document, std::size_t string) {
    Document alone = document;
    lutmora_engine::Frets frets{};
    // A missing shape or a string index beyond the array leaves the default positions in place
    // instead of reading out of range.
    if (document.draft.frets && string < frets.size()) {
        frets[string] = (*document.draft.frets)[string];
    }
    alone.draft.frets = frets;
    alone.draft.chord.reset();
    alone.draft.authored_fingering.reset();
    alone.draft_intent = lutmora_engine::VoicingIntent{};
    // Without the step before it, a tie has nothing to continue and a
    // choke would silence the very string clicked: the string sounds fresh.
    alone.draft_performance.fill(lutmora_engine::StringConnection::Repluck);
    // With no step selected, the altered draft stands on its own; the steps themselves remain in
    // the copy.
    alone.cursor.reset();
    return alone;
}

// Order matters: stop the old sound, set the notice, restart the search, then audition the string.
// Stopping later would cut off the string just started.
void set_fret(AppState& state, const action::SetFret& action) {
    auto edited = state.model.set_fret(action.string, action.position.kind, action.position.fret);
    if (!edited) {
        report_refusal(state, edited.error());
        return;
    }
    state.stop_audition();
    // The edit reports what it released or removed. If either list has entries, the notice says
    // the authored hand was adjusted, and as it is no longer None, apply_action does not replace
    // it with an older one.
    if (!edited->released.empty() || !edited->removed.empty()) {
        state.authored_hand_notice = AuthoredHandNotice::Adjusted;
        state.authored_notice_shadowed = false;
    }
    state.resubmit_search();

    const Document& now = state.model.document();
    // Plays only if auto audition is on and the string still sounds after the edit. The shape and
    // the index are tested before they are used to read the position, so the order of these
    // conditions must stay.
    if (!state.workspace.auto_audition || !now.draft.frets ||
        action.string >= lutmora_engine::string_count ||
        !(*now.draft.frets)[action.string].sounds()) {
        return;
    }
    auto heard = state.audio.audition(single_string_document(now, action.string), false,
                                      lutmora_engine::PlayingStyle::Together, false);
    // A failed audition only sets a notice; the fret edit and the new search stand.
    if (!heard) {
        state.status_notice = state.translated_notice(heard.error());
    }
}

} // namespace lutmora::state::behaviour
