// Playing the transport's targets, the harmony candidate and the
// arrangement comparison, and the export dialog's export and sound preview.
#include "state/behaviour/actions.hpp"
#include "state/behaviour/handlers.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/service/export/preview.hpp>

#include <utility>

namespace lutmora::state::behaviour {

using lutmora_engine::Document;
using lutmora_engine::ExportFormat;
using lutmora_engine::ExportOptions;
using lutmora_engine::PlayingStyle;
using views::PlayTargetKind;

namespace {

// A single step is heard through the export preview: its beats once, as
// MIDI to the device's rate, with half a second of tail.
constexpr std::uint16_t step_preview_tail_ms = 500;

// Takes the whole result of an audio or preview call whose error is a plain string; the template
// in handlers.hpp would call message() on it, which a string lacks. A success leaves the status
// notice as it was.
void report_refusal(AppState& state, std::expected<void, std::string> heard) {
    if (!heard) {
        state.status_notice = state.translated_notice(heard.error());
    }
}

} // namespace

// Each target ends in one request for sound, and a refusal goes to the status notice instead of
// back to the caller. Sketch, progression and step refusals are translated here; the harmony and
// arrangement helpers return text that is translated already, so it is stored as it comes.
void play(AppState& state, views::PlayTarget target, PlayingStyle style) {
    const Document& document = state.model.document();
    switch (target.kind) {
    case PlayTargetKind::Sketch:
        report_refusal(state, state.audio.audition(document, false, style, false));
        return;
    // Of the targets, only the progression takes the workspace's looping setting; the sketch
    // passes false and an arrangement brings its own.
    case PlayTargetKind::Progression:
        report_refusal(state, state.audio.audition(document, true, style, state.workspace.looping));
        return;
    case PlayTargetKind::Step: {
        // This has to come before the step is used: document.steps is indexed further down without
        // a test of its own, so a refused target must return first.
        auto playing = views::playback_target_check(document, target.step);
        if (!playing) {
            state.status_notice = state.translated_notice(playing.error());
            return;
        }
        // The length comes from the step in the current document, while the music is the document
        // that the check returned. A step of 3 beats is requested with current_beats 3 and repeats
        // 1, so it sounds once.
        ExportOptions options;
        options.sound = state.workspace.sound;
        options.tail_ms = step_preview_tail_ms;
        options.scope = lutmora_engine::ExportScope::Current;
        options.style = style;
        options.format = ExportFormat::Midi;
        options.repeats = 1;
        options.current_beats = document.steps[target.step].beats;
        report_refusal(
            state, lutmora_engine::export_preview::request_preview(state.audio, *playing, options));
        return;
    }
    case PlayTargetKind::HarmonyCandidate:
        // There is no candidate from a caller to compare here, so nullopt skips that test; the
        // preview must still match the current document.
        if (auto refused = audition_harmony_candidate(state, std::nullopt, style)) {
            state.status_notice = std::move(*refused);
        }
        return;
    case PlayTargetKind::CurrentArrangement:
    case PlayTargetKind::SuggestedArrangement: {
        // The comparison is looked up anew on each play, so a target chosen before an edit is
        // refused after it.
        auto arrangement =
            arrangement_to_play(state, target.kind == PlayTargetKind::SuggestedArrangement);
        if (!arrangement) {
            state.status_notice = std::move(arrangement.error()); // translated already
            return;
        }
        report_refusal(
            state, state.audio.audition(arrangement->document, true, style, arrangement->looping));
        return;
    }
    }
}

// Returns the translated refusal, or nothing when the audio accepted the candidate. What is played
// is the workspace's stored candidate; `given` serves only as a check against it.
std::optional<std::string> audition_harmony_candidate(AppState& state,
                                                      const std::optional<Document>& given,
                                                      PlayingStyle style) {
    const std::optional<views::HarmonyPreview>& preview = state.workspace.harmony_preview;
    // The tests run in this order because the later ones dereference the preview. A missing
    // preview, a snapshot that no longer fits the document and its token, and a given candidate
    // that differs from the stored one all end in the same sentence.
    if (!preview ||
        !views::authored_hand_target_ok(preview->snapshot, state.model.document(),
                                        state.document_token) ||
        (given && *given != preview->candidate)) {
        return state.translated_notice(no_harmony_candidate_text);
    }
    auto heard = state.audio.audition(preview->candidate, false, style, false);
    if (!heard) {
        return state.translated_notice(heard.error());
    }
    return std::nullopt;
}

// Passing the caller's candidate makes the call fail if the workspace has since moved on to
// another one, instead of playing something the caller did not mean.
void play_harmony_candidate(AppState& state, const Document& candidate) {
    if (auto refused =
            audition_harmony_candidate(state, candidate, state.workspace.playing_style)) {
        state.status_notice = std::move(*refused);
    }
}

// Gives the document to play for one side of the comparison, or a translated refusal.
std::expected<ArrangementToPlay, std::string> arrangement_to_play(const AppState& state,
                                                                  bool suggested) {
    const auto& outcome = state.phrase_outcome;
    // The comparison holds only while the document still equals `before`; after an edit both sides
    // are refused. With `current` empty, suggested = false is refused while suggested = true still
    // yields `after`.
    if (!outcome || outcome->before != state.model.document() ||
        (!suggested && !outcome->current)) {
        return std::unexpected(state.translated_notice(no_comparison_text));
    }
    return ArrangementToPlay{suggested ? outcome->after : outcome->before,
                             outcome->proposal.cyclic};
}

void hear_fingerings(AppState& state, const action::HearFingerings& action) {
    // Tested before play_target is changed, so that a refusal leaves the earlier target in place.
    // The arrangement found here is dropped, since play looks it up again.
    if (auto arrangement = arrangement_to_play(state, action.suggested); !arrangement) {
        state.status_notice = std::move(arrangement.error());
        return;
    }
    state.workspace.play_target =
        views::PlayTarget{action.suggested ? PlayTargetKind::SuggestedArrangement
                                           : PlayTargetKind::CurrentArrangement};
    play(state, state.workspace.play_target, state.workspace.playing_style);
}

void start_export(AppState& state, const action::StartExport& action) {
    // A request made during another file operation is dropped without a notice, and the dialog
    // stays as it is.
    if (state.file_operation_active()) {
        return;
    }
    // Publishing comes before reading the revision, so the number submitted with the request is
    // the one that holds after the publish.
    state.publish_recovery_revision();
    const std::uint64_t revision = state.recovery_revision();
    views::ExportDialogState& dialog = state.workspace.export_dialog;
    ExportFileRequest request{action.document, action.options, action.destination,
                              state.translated_notice(practice_export_label)};
    if (state.submit_file_request(std::move(request), revision)) {
        views::reset_export_state(dialog);
        return;
    }
    // When submission fails, the dialog shows the status notice as the cause, or the general
    // sentence if no notice is set.
    views::apply_export_result(dialog, views::ExportFailed{state.status_notice.value_or(
                                           std::string(file_operation_not_started))});
}

void preview_export_sound(AppState& state, const action::PreviewExportSound& action) {
    views::ExportDialogState& dialog = state.workspace.export_dialog;
    std::optional<std::string> refusal;
    // The tests form a chain, so the preview is requested only when no file operation is active,
    // the dialog is not busy and the format is Wav or Midi.
    if (state.file_operation_active() || dialog.busy) {
        refusal = std::string(preview_wait_text);
    } else if (action.options.format != ExportFormat::Wav &&
               action.options.format != ExportFormat::Midi) {
        refusal = std::string(preview_format_text);
    } else if (auto previewed = lutmora_engine::export_preview::request_preview(
                   state.audio, action.document, action.options);
               !previewed) {
        refusal = std::move(previewed.error());
    }
    // Reached on every path: an empty refusal records that the preview was accepted, any other one
    // why it was not.
    views::record_preview_outcome(dialog, action.options, std::move(refusal));
}

} // namespace lutmora::state::behaviour
