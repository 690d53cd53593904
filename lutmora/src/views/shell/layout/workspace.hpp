// The whole content of the main window, drawn anew every frame: the
// language and theme, the title bar, the status bar, the musical context,
// chord entry and progression panels, the central workbench, then the
// editors, dialogs and the window's own resize edges and hairline. Views
// never change the project: what they ask for comes back as the frame's
// list of interface actions, in the order queued.
#pragma once

#include "records/frame_snapshot.hpp"
#include "records/ui_action.hpp"
#include "records/workspace_state.hpp"

#include <quira_kit/host/host.hpp>

#include <string_view>
#include <vector>

namespace lutmora::views {

inline constexpr std::string_view workspace_root_id = "lutmora-workspace";
inline constexpr std::string_view product_name = "Lutmora";
inline constexpr std::string_view unsaved_marker_text = "• Unsaved";
inline constexpr std::string_view harmony_window_id = "contextual-harmony";

// Draws the workspace into the host's frame and returns the actions queued.
[[nodiscard]] std::vector<state::UiAction>
show_workspace(WorkspaceState& state, quira_kit::Host& host, const state::WorkspaceInput& input);

// The application's drawer: the workspace over the frame snapshot.
[[nodiscard]] state::behaviour::WorkspaceDrawer workspace_drawer();

// Every text the workspace's fonts must cover: the catalog's, and the
// board's marks (tie, choke, muted, the legend's dot), which are drawn as
// text but belong to no catalog text.
[[nodiscard]] std::vector<std::string_view> workspace_font_texts();

} // namespace lutmora::views
