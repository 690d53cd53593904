// The main window's menu bar: "File", "Edit", "View" and "Help" in a row
// that wraps when the width runs out, in a child scope of its own that is
// dimmed and inert (never hidden) while the caller says the menus may not
// be used. The bar keeps nothing and queues nothing itself; its menus do.
#pragma once

#include "records/frame_snapshot.hpp"
#include "records/ui_action.hpp"
#include "records/workspace_state.hpp"

#include <quira_kit/host/host.hpp>
#include <quira_kit/host/input_frame.hpp>

#include <array>
#include <string_view>
#include <vector>

namespace lutmora::views {

struct MainMenuInputs {
    bool menus_enabled = true;
    bool file_actions_enabled = true; // no file operation is active
    quira_kit::Modifiers shortcut_modifiers = quira_kit::Modifiers::ctrl();
    std::vector<state::UiAction>& actions;
    const state::WorkspaceInput& input;
    WorkspaceState& workspace;
};

// The widget ids of the four titles, fixed whatever the language.
inline constexpr std::string_view file_menu_id = "main-menu-file";
inline constexpr std::string_view edit_menu_id = "main-menu-edit";
inline constexpr std::string_view view_menu_id = "main-menu-view";
inline constexpr std::string_view help_menu_id = "main-menu-help";
inline constexpr std::array<std::string_view, 4> menu_title_ids{file_menu_id, edit_menu_id,
                                                                view_menu_id, help_menu_id};

// Draws the bar at the area's cursor, across the width the area offers.
void main_menu_bar(quira_kit::Host& host, const MainMenuInputs& inputs);

// Whether the menus may be used: not while Settings or About is shown, nor
// while a project change waits for the save-changes answer.
[[nodiscard]] bool main_menus_enabled(const WorkspaceState& workspace,
                                      const state::WorkspaceInput& input) noexcept;

} // namespace lutmora::views
