// Installing documents, carrying out the unsaved-changes decision, closing,
// and the string performance menu's edits.
#include "state/app_state.hpp"

#include "i18n/descriptions.hpp"
#include "i18n/translate.hpp"
#include "records/editor_snapshot.hpp"

#include <base_core/overloaded.hpp>

#include <utility>

namespace lutmora::state {

using lutmora_engine::Document;
using lutmora_engine::Model;

// Replaces the edited document, closes the application and applies string performance edits,
// keeping the state around the model in step. A change of document stops the sound, then renews
// the token, clears the hand notice, sets or drops the project path and searches again. A close
// either begins at once, waits for a running file operation or is parked as a pending decision,
// which replace_document later carries out. Refusals by the model end up in the status notice.
void AppState::stop_audition() {
    audio.stop_playback();
}

void AppState::install_opened_document(std::string path, Document document) {
    stop_audition();
    // A refused document leaves the token, project path and search as they were; only the audition
    // has been stopped.
    auto loaded = model.load_document(std::move(document));
    if (!loaded) {
        status_notice = loaded.error().message();
        return;
    }
    // The token is checked along with the document when a menu's target is used, so it must change
    // whenever another document is installed.
    document_token = views::fresh_document_token();
    authored_hand_notice = AuthoredHandNotice::None;
    project_path = std::move(path);
    resubmit_search();
}

void AppState::replace_document() {
    // Taken out before the visit, so nothing is pending while a handler runs, and the handlers can
    // move the document and path out of this local copy.
    PendingDecision decision = std::exchange(pending_decision, std::monostate{});
    std::visit(base_core::Overloaded{
                   [](std::monostate) {},
                   [&](NewDocumentDecision) {
                       stop_audition();
                       // The whole model is replaced, not just its document.
                       model = Model();
                       document_token = views::fresh_document_token();
                       authored_hand_notice = AuthoredHandNotice::None;
                       project_path.reset();
                       resubmit_search();
                   },
                   [&](CloseDecision) { begin_closing(); },
                   [&](OpenDocumentDecision& open) {
                       install_opened_document(std::move(open.path), std::move(open.document));
                   },
                   [&](RestoreSnapshotDecision& restore) {
                       stop_audition();
                       // Refers into the local decision, which outlives the visit.
                       const std::string& session = restore.snapshot.candidate.session_name;
                       auto committed = model.commit_validated(restore.snapshot.document);
                       if (!committed) {
                           if (recovery) {
                               // The restore did not happen, so the session is given back and
                               // recovery asked again, as release_pending_recovery does for an
                               // abandoned restore.
                               recovery_release(*recovery, session);
                               recovery_request(*recovery);
                           }
                           status_notice = committed.error().message();
                           return;
                       }
                       document_token = views::fresh_document_token();
                       authored_hand_notice = AuthoredHandNotice::None;
                       project_path.reset(); // untitled until saved
                       if (recovery) {
                           recovery_restored(*recovery, session);
                       }
                       resubmit_search();
                       // Published only once the model holds the restored document and the old
                       // session is marked as restored.
                       publish_recovery_revision();
                   },
               },
               decision);
}

void AppState::release_pending_recovery() {
    // Reads the pending decision, so it must run before that decision is cleared. For the other
    // kinds the pointer is null and nothing happens.
    const auto* restore = std::get_if<RestoreSnapshotDecision>(&pending_decision);
    if (restore == nullptr || !recovery) {
        return;
    }
    recovery_release(*recovery, restore->snapshot.candidate.session_name);
    recovery_request(*recovery);
}

void AppState::request_close() {
    if (closing) {
        return; // the close already runs
    }
    authored_hand_notice = AuthoredHandNotice::None;
    save_changed_preferences();
    if (file_operation_active()) {
        // An export is cancelled, and at the system's end so is any other operation; in an
        // ordinary close a save or open is left to finish.
        if ((workspace.export_dialog.busy || ending) && file_worker) {
            file_worker->cancel_active();
        }
        // Closing has not begun yet: this flag records that it should follow the operation, and
        // the pending decision is left alone.
        close_after_file_operation = true;
        return;
    }
    // The close overrides an earlier question, so a snapshot waiting to be restored is released
    // before its decision is overwritten.
    release_pending_recovery();
    pending_decision = std::monostate{};
    if (!model.has_unsaved_changes() || ending) {
        begin_closing(); // an end keeps unsaved work in the recovery snapshot
        return;
    }
    // Only a user's close with unsaved changes gets here; begin_closing then waits for
    // replace_document.
    pending_decision = CloseDecision{};
}

void AppState::end_at_systems_request() {
    if (ending) {
        return;
    }
    // Set before the call, because request_close reads it both to cancel a file operation and to
    // skip the unsaved-changes question.
    ending = true;
    request_close();
}

void AppState::begin_closing() {
    views::reset_transient_state(workspace);
    clear_recommendations();
    publish_recovery_revision();
    stop_audition();
    search.cancel();
    // The cancelled work will not be waited for, so its flags and the phrase result are cleared
    // here by hand.
    searching = false;
    arranging = false;
    phrase_outcome.reset();
    // From here on request_close returns at once.
    closing = true;
}

void AppState::apply_string_performance_edit(const views::TargetSnapshot& target,
                                             std::size_t string, const StringPerformanceEdit& edit,
                                             quira_kit::Language language) {
    // A copy, not a reference, so that the comparison after the edit still sees the old content.
    const Document before = model.document();
    if (workspace.settings_open) {
        return;
    }
    // The menu may have been opened before the document changed; a stale target is refused before
    // the model is touched.
    if (!views::authored_hand_target_ok(target, model.document(), document_token)) {
        status_notice = std::string(i18n::tr(language, performance_target_changed));
        return;
    }
    // There are three outcomes: an empty optional when the menu gave no value, an error when the
    // model refused, and a value when it accepted.
    const std::optional<lutmora_engine::EditResult> result = std::visit(
        base_core::Overloaded{
            [&](const ConnectionEdit& choice) -> std::optional<lutmora_engine::EditResult> {
                if (!choice.connection) {
                    return std::nullopt;
                }
                return model.set_draft_connection(string, *choice.connection);
            },
            [&](const WrapTieEdit& choice) -> std::optional<lutmora_engine::EditResult> {
                if (!choice.on) {
                    return std::nullopt;
                }
                return model.set_wrap_tie(string, *choice.on);
            },
        },
        edit);
    if (!result) {
        return;
    }
    if (!*result) {
        const lutmora_engine::EditError& refusal = result->error();
        // A performance error has its own translated reason; other causes use the error's own
        // message.
        const auto* cause = std::get_if<lutmora_engine::PerformanceError>(&refusal.cause);
        status_notice = cause != nullptr ? i18n::string_performance_reason(language, *cause)
                                         : refusal.message();
        return;
    }
    // An accepted edit can leave the document equal, and then the audition, recommendations and
    // phrase result stay as they are.
    if (model.document() == before) {
        return;
    }
    stop_audition();
    authored_hand_notice = AuthoredHandNotice::None;
    clear_recommendations();
    phrase_outcome.reset();
    // The running arrangement was asked for before this edit, so a new search is submitted;
    // without one, no search is started here.
    if (arranging) {
        resubmit_search();
    }
}

} // namespace lutmora::state
