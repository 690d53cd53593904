// The application object: the application state, started with every
// service in its fixed order and the project named on the command line, the
// toolkit's per-frame entry and the interface actions executed on it.
// Dropping it stops and joins every worker.
#pragma once

#include "records/ui_action.hpp"
#include "state/app_state.hpp"
#include "state/behaviour/actions.hpp"
#include "state/behaviour/frame.hpp"

#include <quira_kit/host/host.hpp>

#include <update_kit/update.hpp>

#include <lutmora_engine/infra/worker/repaint_holder.hpp>

#include <base_core/file/user_directories.hpp>

#include <memory>
#include <optional>
#include <string>

namespace lutmora {

// What the application is started with.
struct AppStart {
    // The shared notifier: asks the window for a frame. Every service holds
    // a reference and calls it after it published something.
    lutmora_engine::worker::RepaintCallback repaint;
    // The project named on the command line.
    std::optional<std::string> project_path;
    state::StateServices services;
    // Where the user directories and the locale are read; the process's
    // environment when none.
    const base_core::UserEnvironment* environment = nullptr;
};

class App {
public:
    // Builds the state (search, audio, recommendations and file worker
    // start), hands every service the notifier, starts crash recovery under
    // the recovery root (without a root or on a failed start the reason
    // becomes the status notice), resolves the locale, starts the
    // preferences service on the preferences path (without a path or on a
    // failed start the reason becomes the preferences message and the
    // defaults stay in force), and asks for the command line's project to
    // be opened. The window's fonts and icon come with the window.
    [[nodiscard]] static App start(AppStart start);

    App(App&&) noexcept = default;
    App& operator=(App&&) noexcept = default;
    App(const App&) = delete;
    App& operator=(const App&) = delete;
    ~App() = default;

    [[nodiscard]] state::AppState& state() noexcept { return *state_; }
    [[nodiscard]] const state::AppState& state() const noexcept { return *state_; }

    // What draws the workspace each pass; none draws nothing.
    void set_drawer(state::behaviour::WorkspaceDrawer drawer) { drawer_ = std::move(drawer); }

    // The toolkit's per-frame entry, called for every pass of every frame:
    // the application's frame, then the updater's.
    void update(quira_kit::Host& host) {
        run_frame(host);
        update_kit::update_frame(host, "lutmora", LUTMORA_VERSION);
    }
    // One pass: polling and the snapshot on the first pass, drawing on
    // every pass, the actions and follow-ups after the accepted one.
    void run_frame(quira_kit::Host& host) { state::behaviour::run_frame(*state_, host, drawer_); }

    // Executes one interface action on the state.
    void apply_action(state::UiAction action) {
        state::behaviour::apply_action(*state_, std::move(action));
    }

private:
    explicit App(std::unique_ptr<state::AppState> state) : state_(std::move(state)) {}

    std::unique_ptr<state::AppState> state_;
    state::behaviour::WorkspaceDrawer drawer_;
};

} // namespace lutmora
