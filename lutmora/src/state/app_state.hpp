// The application state: one record that owns the editing model, every
// service client, the workspace's view state and the messages the status
// line shows, and the operations the per-frame update and the interface
// actions share (files, installing documents, the unsaved-changes decision
// and closing, the voicing search, the recovery revision, preferences and
// string performance edits). Everything here runs on the interface thread
// and returns without waiting for a service; refusals become messages.
#pragma once

#include "records/editor_snapshot.hpp"
#include "records/frame_snapshot.hpp"
#include "records/workspace_state.hpp"
#include "state/file_worker.hpp"
#include "state/recovery_session.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/domain/model/history.hpp>
#include <lutmora_engine/infra/audio/session/controller.hpp>
#include <lutmora_engine/infra/recovery/records.hpp>
#include <lutmora_engine/infra/worker/repaint_holder.hpp>
#include <lutmora_engine/service/preferences/app_preferences.hpp>
#include <lutmora_engine/service/preferences/state.hpp>
#include <lutmora_engine/service/recommendations/page.hpp>
#include <lutmora_engine/service/recommendations/worker.hpp>
#include <lutmora_engine/service/search/engine/worker.hpp>

#include <quira_kit/i18n/language.hpp>

#include <imgui.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lutmora::state {

inline constexpr std::string_view file_service_unavailable = "The file service is unavailable";
inline constexpr std::string_view open_failure_template = "Could not open {path}: {reason}";
inline constexpr std::string_view project_filter_label = "Lutmora project";
inline constexpr std::string_view performance_target_changed =
    "The string performance target changed; reopen its menu before applying.";
inline constexpr std::string_view adjusted_hand_notice =
    "The authored hand was adjusted for the open string or removed barre. Undo restores it.";
inline constexpr std::string_view cleared_hand_notice =
    "Authored hand annotations were cleared because the target or fret positions changed. "
    "Undo restores them.";

// The document change that waits for the answer to the unsaved-changes
// question.
struct NewDocumentDecision {};
struct CloseDecision {};
struct OpenDocumentDecision {
    lutmora_engine::Document document;
    std::string path;
};
struct RestoreSnapshotDecision {
    lutmora_engine::recovery::LoadedSnapshot snapshot; // the document with its listing
};
using PendingDecision = std::variant<std::monostate, NewDocumentDecision, CloseDecision,
                                     OpenDocumentDecision, RestoreSnapshotDecision>;

// What the authored-hand notice says: the hand was cleared by an edit, or
// adjusted by a fretboard click.
enum class AuthoredHandNotice : std::uint8_t { None, Cleared, Adjusted };

// The English text of a notice; empty for none.
[[nodiscard]] std::string_view notice_text(AuthoredHandNotice notice) noexcept;

// The last request sent to the recommendation worker.
struct RecommendationRecord {
    lutmora_engine::Document document;
    lutmora_engine::recommendations::RecommendationQuery query;
    lutmora_engine::SearchOptions options;
    friend bool operator==(const RecommendationRecord&, const RecommendationRecord&) = default;
};

// A choice of the string performance menu; an absent value does nothing.
struct ConnectionEdit {
    std::optional<lutmora_engine::StringConnection> connection;
};
struct WrapTieEdit {
    std::optional<bool> on;
};
using StringPerformanceEdit = std::variant<ConnectionEdit, WrapTieEdit>;

// What a state is started with besides the defaults: the dialogs the file
// worker asks for paths through (the desktop portal's when absent).
struct StateServices {
    std::shared_ptr<FileDialogs> file_dialogs;
};

struct AppState {
    // The state around the three started workers, every other field at its
    // initial value; `create` is how the application makes one.
    AppState(lutmora_engine::SearchWorker search_worker,
             lutmora_engine::AudioController audio_controller,
             lutmora_engine::recommendations::RecommendationWorker recommendation_worker);
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // ---- workspace and frame ----
    views::WorkspaceState workspace;
    std::optional<FrameSnapshot> frame_snapshot; // built on a frame's first pass

    // ---- editing ----
    lutmora_engine::Model model;
    views::DocumentToken document_token = views::fresh_document_token();
    PendingDecision pending_decision;
    AuthoredHandNotice authored_hand_notice = AuthoredHandNotice::None;
    bool authored_notice_shadowed = false;

    // ---- files ----
    std::optional<FileWorker> file_worker; // none when it could not start
    std::optional<std::uint64_t> active_file_request;
    std::optional<std::string> project_path;
    // The path the active open names, so that its failure can say which
    // file could not be opened.
    std::optional<std::string> opening_path;
    bool close_after_file_operation = false;

    // ---- search ----
    lutmora_engine::SearchWorker search;
    bool searching = false; // a voicing search is in flight
    bool arranging = false; // a phrase arrangement is in flight
    std::vector<lutmora_engine::search::VoicingCandidate> candidates;
    std::optional<std::string> search_note;
    std::optional<CandidateContext> candidate_context;
    std::optional<lutmora_engine::run::PhraseArrangement> phrase_outcome;

    // ---- recommendations ----
    lutmora_engine::recommendations::RecommendationWorker recommendations;
    std::optional<lutmora_engine::recommendations::RecommendationPage> recommendation_page;
    std::optional<std::string> recommendation_message;
    bool recommendations_busy = false;
    std::optional<RecommendationRecord> recommendation_request;

    // ---- audio ----
    lutmora_engine::AudioController audio;

    // ---- recovery ----
    std::optional<RecoverySession> recovery;

    // ---- preferences ----
    lutmora_engine::AppPreferences preferences;
    std::optional<lutmora_engine::PreferencesClient> preferences_client;
    std::optional<std::string> preferences_message;
    bool preferences_applied = true; // the defaults are in force until a service says otherwise
    bool preferences_need_reset = false;
    bool system_language_is_chinese = false;

    // ---- messages and life ----
    std::optional<std::string> status_notice;
    // The status notice is the refusal of an interface action, which the
    // next action replaces (with its own refusal or with nothing).
    bool notice_is_refusal = false;
    bool notice_from_transport = false; // the refusal answers Play

    std::optional<ImTextureID> icon_texture;
    bool closing = false;
    // The system ends the program (a signal, the session's end): the close
    // asks nothing and waits for no answer.
    bool ending = false;

    // The initial state: the workspace and the model, then the search
    // worker, the audio controller and the recommendation worker, every
    // other field at its initial value, the file worker (its start failure
    // becomes the status notice), and the first voicing search.
    [[nodiscard]] static std::unique_ptr<AppState> create(StateServices services = {});

    // ---- languages ----

    // The workspace's language: System follows the locale.
    [[nodiscard]] quira_kit::Language interface_language() const noexcept;
    // `text` translated into the interface language.
    [[nodiscard]] std::string translated_notice(std::string_view text) const;

    // ---- files (app_state_files.cpp) ----

    // Hands `request` (made at recovery `revision`) to the file worker.
    // Dropped while an operation is
    // active; "The file service is unavailable" without a worker; the
    // worker's refusal becomes the status notice. On success the request is
    // active and both notices clear. True when submitted.
    bool submit_file_request(FileRequest request, std::uint64_t revision);
    // Save (to the project path unless `save_as`), Save As, or Open.
    void project_file_dialog(bool save, bool save_as);
    // Opens `path` in the background; dropped while an operation is active.
    void open_project_path(std::string path);
    // The recovery session's current revision; 0 without recovery.
    [[nodiscard]] std::uint64_t recovery_revision() const noexcept;

    // ---- documents and closing (app_state_documents.cpp) ----

    void install_opened_document(std::string path, lutmora_engine::Document document);
    // Carries out the pending decision; none is pending afterwards.
    void replace_document();
    void release_pending_recovery();
    // The user's close: asks first when there are unsaved changes (the
    // pending close decision), waits for a running file operation (an export
    // is cancelled); nothing while the close already runs.
    void request_close();
    // The system's end: `request_close` that never asks, cancels any running
    // file operation, and leaves unsaved work to the recovery snapshot,
    // which the recovery service writes at once when it is stopped.
    void end_at_systems_request();
    void begin_closing();
    [[nodiscard]] bool decision_pending() const noexcept {
        return !std::holds_alternative<std::monostate>(pending_decision);
    }
    [[nodiscard]] bool file_operation_active() const noexcept {
        return active_file_request.has_value();
    }
    // Stops what is heard: every audition asked so far becomes stale.
    void stop_audition();

    // ---- search and results (app_state_search.cpp) ----

    void resubmit_search();
    // The first fret of the fretboard view once `frets` are kept in sight;
    // stored when the view moves.
    std::uint8_t fretted_range(const lutmora_engine::Frets& frets);
    // Scrolls to the sketch's positions when it has some.
    void show_sketch();
    // Drops the harmony explorer's candidate; a harmony target falls back
    // to the current shape.
    void clear_candidates();
    // `clear_candidates`, then cancels the recommendation request and drops
    // its page, record, message and busy flag and the selection.
    void clear_recommendations();

    // ---- recovery and preferences (app_state_preferences.cpp) ----

    void publish_recovery_revision();
    // Reads the preferences service's state once it has loaded: its message
    // and needs-reset flag are copied each time; the first time, what it
    // published is applied and stored.
    void poll_preferences();
    void apply_loaded_preferences(const lutmora_engine::AppPreferences& loaded);
    void save_changed_preferences();
    void reset_preferences();
    // The preferences the workspace's settings describe.
    [[nodiscard]] lutmora_engine::AppPreferences workspace_preferences() const;

    // ---- string performance (app_state_documents.cpp) ----

    // A connection or wrap-tie choice of the string performance menu opened
    // on `target`, refused texts translated into `language`.
    void apply_string_performance_edit(const views::TargetSnapshot& target, std::size_t string,
                                       const StringPerformanceEdit& edit,
                                       quira_kit::Language language);

    // The repaint callback the services share (kept for a restarted
    // recovery service).
    lutmora_engine::worker::RepaintCallback repaint;
};

} // namespace lutmora::state
