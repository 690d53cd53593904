// The first pass of a frame: polling every service, the status line and the
// frame snapshot; and the passes that draw from it.
#include "state/behaviour/frame.hpp"

#include "i18n/translate.hpp"

#include <base_core/overloaded.hpp>

#include <chrono>
#include <utility>

namespace lutmora::state::behaviour {

using lutmora_engine::AudioSessionModel;
using lutmora_engine::Document;

namespace {

// ---- step 5: the search ----
void apply_search_outcome(AppState& state, lutmora_engine::SearchOutcome outcome) {
    // Both flags fall before the outcome is looked at, so a failure ends the waiting too.
    state.searching = false;
    state.arranging = false;
    std::visit(
        base_core::Overloaded{
            [&](lutmora_engine::SearchFailed& failed) {
                state.status_notice = std::move(failed.message);
            },
            [&](lutmora_engine::run::PhraseArrangement& arrangement) {
                state.phrase_outcome = std::move(arrangement);
            },
            [&](lutmora_engine::run::VoicingRun& run) {
                // The draft and the steps are independent: a draft that failed leaves its error as
                // the search note, and the steps below are still realized.
                if (run.draft) {
                    lutmora_engine::search::VoicingResults& results = *run.draft;
                    // The first candidate goes into the draft at once. This must happen before the
                    // list is moved into the state further down. If the model refuses it, only the
                    // note is set and the candidates are still offered; an empty list skips the
                    // draft but its context is recorded all the same.
                    if (!results.candidates.empty()) {
                        auto realized = state.model.realize_draft(
                            lutmora_engine::to_string_fret(results.candidates.front().frets));
                        if (!realized) {
                            state.search_note = realized.error().message();
                        }
                    }
                    state.candidate_context = CandidateContext{results.completed, results.visited,
                                                               results.budget_reached};
                    state.candidates = std::move(results.candidates);
                } else {
                    state.search_note = run.draft.error().message();
                }
                // A refused step does not stop the ones after it. If the second and the fifth are
                // refused, the notice ends up with the fifth's message and the others are
                // realized.
                for (const lutmora_engine::run::StepVoicing& step : run.steps) {
                    auto realized =
                        state.model.realize_step(step.step, step.shape, step.intent, step.frets);
                    if (!realized) {
                        state.status_notice = realized.error().message();
                    }
                }
            },
        },
        outcome);
}

// ---- step 6: files ----
void apply_file_completion(AppState& state, FileCompletion completion) {
    // Both are emptied before anything is decided, so no branch or early return below leaves them
    // set for the next completion.
    const std::optional<std::uint64_t> active =
        std::exchange(state.active_file_request, std::nullopt);
    const std::optional<std::string> opened_path = std::exchange(state.opening_path, std::nullopt);
    views::ExportDialogState& dialog = state.workspace.export_dialog;
    // With request 7 active, a completion for 6 is ignored, as is one arriving when none is
    // active. The document stays as it is, but a busy export dialog is ended with a failure so
    // that it does not wait on.
    if (!active || *active != completion.identity) {
        state.status_notice = std::string(obsolete_completion_text);
        if (dialog.busy) {
            views::apply_export_result(dialog,
                                       views::ExportFailed{std::string(obsolete_completion_text)});
        }
        return;
    }
    std::visit(
        base_core::Overloaded{
            [&](FileSaved& saved) {
                state.project_path = std::move(saved.path);
                // The mark is set from the document that was written, not from the current one. If
                // the model still counts as changed afterwards, for instance because it was edited
                // during the write, whatever waited for the save is not carried out.
                state.model.mark_saved(std::move(saved.document));
                if (state.recovery) {
                    recovery_record_saved(*state.recovery, completion.context);
                }
                if (!state.model.has_unsaved_changes()) {
                    state.replace_document(); // a close, open or new document that waited
                }
            },
            [&](FileOpened& opened) {
                // A close is due once this operation ends, so the opened document is dropped
                // instead of being installed just before it.
                if (state.close_after_file_operation) {
                    return;
                }
                // Changes may have been made while the file was loading. The opened document is
                // then parked in the decision, and the user's answer settles whether it replaces
                // the current one.
                if (state.model.has_unsaved_changes()) {
                    state.pending_decision =
                        OpenDocumentDecision{std::move(opened.document), std::move(opened.path)};
                    return;
                }
                state.install_opened_document(std::move(opened.path), std::move(opened.document));
            },
            [&](FileExported& exported) {
                views::apply_export_result(dialog, std::move(exported.summary));
            },
            [&](FileCancelled) {
                if (dialog.busy) {
                    views::apply_export_result(dialog, views::ExportCancelled{});
                }
            },
            [&](FileFailed& failed) {
                // The translated reason is made before the message is moved into the dialog's
                // result, which gets the untranslated text. A remembered path marks the operation
                // as an open, and the notice then names the path as well.
                const std::string reason = state.translated_notice(failed.message);
                state.status_notice =
                    opened_path ? i18n::tr_format(state.interface_language(), open_failure_template,
                                                  {{"path", *opened_path}, {"reason", reason}})
                                : reason;
                state.notice_is_refusal = true;
                if (dialog.busy) {
                    views::apply_export_result(dialog,
                                               views::ExportFailed{std::move(failed.message)});
                }
            },
        },
        completion.result);
}

// ---- step 8: recovery ----
void poll_recovery(AppState& state) {
    // Needs a recovery session; `poll_services` checks for one before calling.
    RecoverySession& session = *state.recovery;
    const lutmora_engine::recovery::RecoveryStatus status = recovery_poll(session);
    // Runs once per session, on the first poll that finds the service neither busy nor listing.
    // The dialog opens by itself only then, so closing it later is not undone by the next frame.
    if (!session.idle_seen && !status.busy && !status.listing) {
        session.idle_seen = true;
        if (!status.candidates.empty() || !status.warnings.empty()) {
            state.workspace.recovery_dialog.open = true;
        }
    }
    // Returning before `take_reply` leaves the reply with the client, to be taken in a later
    // frame. Taking it now would overwrite a decision already waiting.
    if (state.decision_pending() || state.file_operation_active() || state.closing) {
        return;
    }
    if (auto reply = session.client.take_reply()) {
        // The reply always becomes a decision first. With no unsaved changes it is carried out at
        // once; otherwise it waits for the user's answer.
        state.pending_decision = RestoreSnapshotDecision{std::move(*reply)};
        if (!state.model.has_unsaved_changes()) {
            state.replace_document();
        }
    }
}

// ---- step 9: recommendations ----
void apply_recommendations(AppState& state,
                           lutmora_engine::recommendations::RecommendationOutcome outcome) {
    state.recommendations_busy = false;
    std::visit(base_core::Overloaded{
                   [&](lutmora_engine::recommendations::RecommendationFailed& failed) {
                       state.recommendation_message = std::move(failed.message);
                   },
                   [&](lutmora_engine::recommendations::RecommendationPage& page) {
                       // Selects the first target that has a realization: if targets 0 and 1 have
                       // none and 2 has one, 2 is selected, and if none has, nothing is. The loop
                       // reads the page, so it must run before the page is moved into the state.
                       state.workspace.selected_recommendation.reset();
                       for (std::size_t i = 0; i < page.targets.size(); ++i) {
                           if (page.targets[i].realization) {
                               state.workspace.selected_recommendation = i;
                               break;
                           }
                       }
                       state.recommendation_page = std::move(page);
                   },
               },
               outcome);
}

std::optional<std::uint64_t> now_unix_ms() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    // A clock set before 1970 gives a negative count, which the cast would turn into a huge time:
    // -1 would become 18446744073709551615.
    if (ms < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(ms);
}

std::optional<std::string> translated(const AppState& state, AuthoredHandNotice notice) {
    if (notice == AuthoredHandNotice::None) {
        return std::nullopt;
    }
    return state.translated_notice(notice_text(notice));
}

// Copies what the views need into one value, so that drawing does not read the live state and
// every pass of a frame shows the same data.
FrameSnapshot build_snapshot(const AppState& state, AudioSessionModel audio, std::string status) {
    const lutmora_engine::Model& model = state.model;
    FrameSnapshot snapshot;
    WorkspaceInput& input = snapshot.input;
    input.document = model.document();
    input.dirty = model.has_unsaved_changes();
    input.can_undo = !model.undo_entries().empty();
    input.can_redo = !model.redo_entries().empty();
    input.document_token = state.document_token;
    input.icon = state.icon_texture;
    input.candidates = state.candidates;
    input.candidate_context = state.candidate_context;
    input.searching = state.searching;
    input.arranging = state.arranging;
    input.search_note = state.search_note;
    input.phrase_arrangement = state.phrase_outcome;
    input.recommendation_page = state.recommendation_page;
    input.recommendation_message = state.recommendation_message;
    input.recommendations_busy = state.recommendations_busy;
    input.file_operation_active = state.file_operation_active();
    input.transition_pending = state.decision_pending();
    input.closing = state.closing;
    input.preferences_loaded = state.preferences_applied;
    input.preferences_message = state.preferences_message;
    input.preferences_need_reset = state.preferences_need_reset;
    input.locale_is_chinese = state.system_language_is_chinese;
    if (state.recovery) {
        const RecoverySession& session = *state.recovery;
        input.recovery = RecoveryView{
            .status = session.client.status(),
            .now_unix_ms = now_unix_ms(),
            .notice = session.message,
            .close_error = session.failure_text() != nullptr
                               ? std::optional<std::string>(*session.failure_text())
                               : std::nullopt,
            .stop_requested = session.stop_requested,
        };
    }
    // Copied out before the audio model is moved into the input on the next line; the other order
    // would read a moved-from text.
    input.performance_text = audio.output_description;
    input.audio = std::move(audio);
    input.status_text = std::move(status);
    input.notice = state.status_notice;
    input.notice_at_transport = state.status_notice && state.notice_from_transport;
    input.authored_hand_notice = translated(state, state.authored_hand_notice);
    // The views edit this copy. `after_accepted_pass` writes it back to the state, so edits take
    // effect only once a pass is accepted.
    snapshot.workspace = state.workspace;
    return snapshot;
}

} // namespace

AudioSessionModel poll_services(AppState& state) {
    state.poll_preferences();

    // The result is taken out even while closing, but then it is dropped without being applied.
    if (auto outcome = state.search.take_result(); outcome && !state.closing) {
        apply_search_outcome(state, std::move(*outcome));
    }

    if (state.file_worker) {
        if (auto completion = state.file_worker->poll()) {
            apply_file_completion(state, std::move(*completion));
        }
    }

    // Placed after the file poll, so a completion applied just above can let the deferred close go
    // ahead in the same frame. The flag is cleared first so that the close is requested once.
    if (state.close_after_file_operation && !state.file_operation_active()) {
        state.close_after_file_operation = false;
        state.request_close();
    }

    if (state.recovery) {
        poll_recovery(state);
    }

    if (auto page = state.recommendations.take_result()) {
        apply_recommendations(state, std::move(*page));
    }

    AudioSessionModel audio = state.audio.snapshot();
    const bool messages = state.status_notice || audio.last_error || state.preferences_message;
    // A hand notice covered by another message does not come back when that message goes. If a
    // status notice appears over it in one frame, the flag is set; in the first later frame
    // without messages, both the hand notice and the flag are cleared.
    if (state.authored_hand_notice != AuthoredHandNotice::None && messages) {
        state.authored_notice_shadowed = true;
    }
    if (!messages && state.authored_notice_shadowed) {
        state.authored_hand_notice = AuthoredHandNotice::None;
        state.authored_notice_shadowed = false;
    }
    return audio;
}

// The order of the returns is the priority: the first condition that holds gives the whole line,
// and recovery trouble hides even a status notice.
std::string status_line(const AppState& state, const AudioSessionModel& audio) {
    const quira_kit::Language language = state.interface_language();
    const auto fixed = [&](std::string_view text) {
        return std::string(i18n::tr(language, text));
    };
    if (state.recovery) {
        const RecoverySession& session = *state.recovery;
        if (session.failure_text() != nullptr) {
            return fixed("Recovery could not finish");
        }
        const lutmora_engine::recovery::RecoveryStatus status = session.client.status();
        // An exit counts as trouble only if no stop was requested; during the shutdown the service
        // is expected to exit.
        if (status.exited && !session.stop_requested) {
            return fixed("Recovery unavailable");
        }
        if (session.message || !status.warnings.empty()) {
            return fixed("Recovery needs attention");
        }
    }
    // Returned as it stands, with no catalog lookup here, unlike the texts below.
    if (state.status_notice) {
        return *state.status_notice;
    }
    // The audio worker's and the preferences service's sentences as they
    // come, translated where the catalog has them.
    if (audio.last_error) {
        return fixed(*audio.last_error);
    }
    if (state.preferences_message) {
        return fixed(*state.preferences_message);
    }
    if (state.authored_hand_notice != AuthoredHandNotice::None) {
        return fixed(notice_text(state.authored_hand_notice));
    }
    if (state.closing) {
        return fixed("Closing…");
    }
    if (!state.preferences_applied) {
        return fixed("Loading preferences…");
    }
    if (state.file_operation_active()) {
        return fixed("Waiting for file operation…");
    }
    if (state.searching || state.arranging) {
        return fixed("Finding playable shapes…");
    }
    if (audio.opening_output) {
        return fixed("Opening audio output…");
    }
    return fixed(audio.playing ? "Playing" : "Ready");
}

void run_frame(AppState& state, quira_kit::Host& host, const WorkspaceDrawer& draw) {
    // The window stays open until the shutdown lets it close.
    if (host.input().close_requested() && !state.closing) {
        host.viewport().send(quira_kit::viewport_command::CancelClose{});
    }
    if (host.input().end_requested()) {
        state.end_at_systems_request();
    }
    // Only the first pass polls, so a service's result is applied once per frame, however many
    // passes are drawn.
    if (host.pass_index() == 0) {
        AudioSessionModel audio = poll_services(state);
        std::string status = status_line(state, audio);
        state.frame_snapshot = build_snapshot(state, std::move(audio), std::move(status));
    }
    if (!state.frame_snapshot) {
        return;
    }
    // The snapshot is moved out for the drawing and the state's slot emptied. Every return below
    // has to put it back, or the frame's next pass would find nothing to draw.
    FrameSnapshot snapshot = std::move(*state.frame_snapshot);
    state.frame_snapshot.reset();
    std::vector<UiAction> raised;
    // Without a drawer no new actions are raised, but an accepted pass still does its follow-up
    // work, the shutdown included.
    if (draw) {
        raised = draw(snapshot, host);
    }
    // An earlier pass of this frame has already run the actions. What this one raises is left out,
    // so a click seen by both passes does not act twice.
    if (snapshot.executed) {
        state.frame_snapshot = std::move(snapshot); // later passes only draw
        return;
    }
    for (UiAction& action : raised) {
        queue_action(snapshot.actions, std::move(action));
    }
    // If pass 0 raises an action and is discarded, the action stays in the snapshot; when pass 1
    // is accepted, it runs together with whatever pass 1 raised.
    if (host.will_discard()) {
        state.frame_snapshot = std::move(snapshot); // drawn again, its actions kept
        return;
    }
    // Set on the snapshot that goes back into the state, which is how a further pass of this frame
    // learns that the actions have run. The next frame's first pass builds a new snapshot to
    // replace it.
    snapshot.executed = true;
    after_accepted_pass(state, host, snapshot);
    state.frame_snapshot = std::move(snapshot);
}

} // namespace lutmora::state::behaviour
