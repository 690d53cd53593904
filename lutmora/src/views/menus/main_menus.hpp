// The bodies of the four main menus, drawn under their titles in the menu
// bar (or as nested submenus; the items are the same). Like every view they
// change nothing themselves: an entry appends one interface action or
// raises a workspace flag that shows a dialog. The menus close on the click
// that chose an entry.
#pragma once

#include "records/frame_snapshot.hpp"
#include "records/ui_action.hpp"
#include "records/workspace_state.hpp"

#include <quira_kit/host/host.hpp>
#include <quira_kit/host/input_frame.hpp>

#include <optional>
#include <string_view>
#include <vector>

namespace lutmora::views {

// File: New, Open…, Save, Save As… (disabled while a file operation runs),
// Export… (enabled as well while an export runs), Recovery…, Close.
// Recovery… is disabled without a recovery view; choosing it opens the
// recovery dialog and asks the service for a fresh listing.
struct FileMenuInputs {
    bool file_operation_active = false;
    quira_kit::Modifiers command; // the modifier every shortcut text shows
    std::vector<state::UiAction>& actions;
    bool export_busy = false;
    RecoveryDialogState& recovery_dialog;
    const state::WorkspaceInput& input;
};
void file_menu(quira_kit::Host& host, const FileMenuInputs& inputs);

// Edit: Undo and Redo, each enabled while the history has an entry.
void edit_menu(quira_kit::Host& host, const state::WorkspaceInput& input,
               quira_kit::Modifiers command, std::vector<state::UiAction>& actions);

// View: Settings…, which sets `settings_open`.
void view_menu(quira_kit::Host& host, quira_kit::Modifiers command, bool& settings_open);

// Help: the updater's entry, a separator and About, which sets
// `about_open`.
void help_menu(quira_kit::Host& host, bool& about_open);

// The hover text of an enabled Recovery… entry: the service's notice, else
// its newest warning, else none (the caller shows the fixed invitation).
// Both come from the service and are shown as it wrote them.
[[nodiscard]] std::optional<std::string_view>
recovery_entry_message(const state::RecoveryView& view);

} // namespace lutmora::views
