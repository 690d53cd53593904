// The application state's file requests: Save, Save As, Open and opening a
// given path, each handed to the file worker with the recovery revision it
// was made at.
#include "state/app_state.hpp"

#include <utility>

namespace lutmora::state {

// Returns true only when the worker took the request. A file operation already under way refuses
// silently, while an absent worker or a refused submit leaves a translated status notice and keeps
// the earlier notices' other state untouched.
bool AppState::submit_file_request(FileRequest request, std::uint64_t revision) {
    if (file_operation_active()) {
        return false;
    }
    if (!file_worker) {
        status_notice = translated_notice(file_service_unavailable);
        return false;
    }
    auto submitted = file_worker->submit(std::move(request), revision);
    if (!submitted) {
        status_notice = translated_notice(submitted.error());
        return false;
    }
    active_file_request = *submitted;
    // Cleared on every accepted request, which is why open_project_path sets it only after this
    // method has returned true.
    opening_path.reset();
    authored_hand_notice = AuthoredHandNotice::None;
    status_notice.reset();
    return true;
}

void AppState::project_file_dialog(bool save, bool save_as) {
    if (file_operation_active()) {
        return;
    }
    // The document goes to recovery before the revision is read, so the number sent with the
    // request is the one recovery holds after that hand-over.
    publish_recovery_revision();
    const std::uint64_t revision = recovery_revision();
    std::string label = translated_notice(project_filter_label);
    if (save) {
        // A plain Save of a project without a path sends the same empty destination as Save As.
        std::optional<std::string> destination = save_as ? std::nullopt : project_path;
        submit_file_request(
            SaveFileRequest{model.document(), std::move(destination), std::move(label)}, revision);
        return;
    }
    submit_file_request(OpenFileRequest{std::move(label), std::nullopt}, revision);
}

void AppState::open_project_path(std::string path) {
    if (file_operation_active()) {
        return;
    }
    publish_recovery_revision();
    const std::uint64_t revision = recovery_revision();
    // The path is moved into the request below, so a copy is kept to name the file being opened.
    std::string named = path;
    if (submit_file_request(
            OpenFileRequest{translated_notice(project_filter_label), std::move(path)}, revision)) {
        opening_path = std::move(named);
    }
}

std::uint64_t AppState::recovery_revision() const noexcept {
    return recovery ? recovery->revision : 0;
}

} // namespace lutmora::state
