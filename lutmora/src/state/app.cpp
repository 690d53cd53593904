// Starting the application: the state, the notifier, recovery, the locale,
// preferences and the command line's project, in this order.
#include "state/app.hpp"

#include "shell/locale.hpp"
#include "shell/user_directories.hpp"
#include "views/shell/layout/workspace.hpp"

#include <lutmora_engine/service/preferences/state.hpp>

#include <utility>

namespace lutmora {

// Brings up a complete application from its start options. The state is created first, then
// everything is set through one reference to it: the notifier, recovery, the locale, preferences
// and finally the project to open. A service that cannot start leaves a message in the state and
// the start goes on, so the function returns an App in those cases too.
App App::start(AppStart start) {
    const base_core::UserEnvironment& environment =
        start.environment != nullptr ? *start.environment : base_core::process_environment();
    std::unique_ptr<state::AppState> state = state::AppState::create(std::move(start.services));
    state::AppState& s = *state;

    s.repaint = start.repaint;
    s.search.set_repaint(s.repaint);
    s.audio.set_repaint_callback(s.repaint);
    s.recommendations.set_repaint(s.repaint);
    // The file worker is absent when it could not start; the other three services are plain
    // members.
    if (s.file_worker) {
        s.file_worker->set_repaint(s.repaint);
    }

    // Recovery is given the new state's document, because the command line's project is requested
    // only further down.
    if (auto root = shell::recovery_root(environment)) {
        if (auto session = state::start_recovery(std::move(*root), s.repaint, s.model.document())) {
            s.recovery.emplace(std::move(*session));
        } else {
            s.status_notice = std::move(session.error());
        }
    } else {
        s.status_notice = std::string(shell::message(root.error()));
    }

    s.system_language_is_chinese = shell::resolve_locale_language(environment);

    if (auto path = shell::preferences_path(environment)) {
        if (auto client = lutmora_engine::start_preferences_service(std::move(*path), s.repaint)) {
            s.preferences_client.emplace(std::move(*client));
            // The flag starts out true for the defaults; clearing it marks the service's
            // preferences as still to be applied by poll_preferences.
            s.preferences_applied = false;
        } else {
            s.preferences_message = std::move(client.error());
        }
    } else {
        s.preferences_message = std::string(shell::message(path.error()));
    }

    if (start.project_path) {
        s.open_project_path(std::move(*start.project_path));
    }
    // Only the pointer moves; the AppState stays at its address.
    App app(std::move(state));
    app.set_drawer(views::workspace_drawer()); // every frame draws the workspace
    return app;
}

} // namespace lutmora
