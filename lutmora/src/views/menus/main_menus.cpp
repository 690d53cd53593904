// The File, Edit, View and Help menus.
#include "views/menus/main_menus.hpp"

#include "i18n/context.hpp"
#include "views/menu_items.hpp"

#include <quira_kit/components/divider.hpp>
#include <quira_kit/components/menu_item.hpp>
#include <quira_kit/components/popup_menu.hpp>
#include <quira_kit/theme/theme.hpp>

#include <update_kit/update.hpp>

#include <SDL_keycode.h>

namespace lutmora::views {
namespace {

using quira_kit::Host;
using quira_kit::Modifiers;
using quira_kit::Shortcut;

constexpr float separator_thickness = 1.0f;

void separator(Host& host) {
    quira_kit::divider(host, quira_kit::Theme::current(host), separator_thickness);
}

// An entry that queues `action` when chosen.
template <class Action>
void action_entry(Host& host, std::string_view english_label, bool enabled, Shortcut shortcut,
                  std::vector<state::UiAction>& actions) {
    // The action is made without arguments, so this helper suits only action types that carry no
    // data. Nothing is carried out here; the action is only appended, and the menu closes in the
    // same frame.
    if (menu_item_with_icon(host, english_label, enabled, shortcut)) {
        actions.emplace_back(Action{});
        quira_kit::close_menu(host);
    }
}

// Recovery…: a plain entry without icon or shortcut that explains itself on
// hover.
void recovery_entry(Host& host, const FileMenuInputs& inputs) {
    const std::optional<state::RecoveryView>& view = inputs.input.recovery;
    quira_kit::MenuItem item = quira_kit::MenuItem::make(i18n::tr_ctx(host, "Recovery\u2026"));
    // Whether the entry is enabled depends only on a recovery view being there, not on the file
    // worker.
    item.enabled = view.has_value();
    const quira_kit::ButtonResponse response =
        quira_kit::ui_add_enabled_menu_item(host, item.enabled, item);
    // This return also guards the code below, which dereferences the view.
    if (!view) {
        quira_kit::disabled_hover_text(host, response, i18n::tr_ctx(host, "Recovery unavailable"));
        return;
    }
    quira_kit::hover_text(host, response,
                          recovery_entry_message(*view).value_or(
                              i18n::tr_ctx(host, "Review snapshots of unsaved work")));
    // Two things happen together: the flag opens the dialog, and the queued action asks for the
    // snapshots to be reviewed. Setting only one would leave the dialog closed or its listing
    // unrequested.
    if (response.clicked) {
        inputs.recovery_dialog.open = true;
        inputs.actions.emplace_back(state::action::ReviewRecoverySnapshots{});
        quira_kit::close_menu(host);
    }
}

} // namespace

// The result owns no text, so use it while the recovery view is alive. A notice wins as soon as it
// is present, even an empty one; without it, warnings A and B give B, and the check for emptiness
// must precede back().
std::optional<std::string_view> recovery_entry_message(const state::RecoveryView& view) {
    if (view.notice) {
        return *view.notice;
    }
    if (!view.status.warnings.empty()) {
        return view.status.warnings.back();
    }
    return std::nullopt;
}

void file_menu(Host& host, const FileMenuInputs& inputs) {
    namespace action = state::action;
    // During an export that keeps the worker busy this is false, so New, Open, Save and Save As
    // are disabled while export_busy alone keeps Export available.
    const bool files = !inputs.file_operation_active;
    const Modifiers command = inputs.command;
    // Save As shares the S key with Save and differs only by Shift.
    const Modifiers shifted = command | Modifiers::shift();
    std::vector<state::UiAction>& actions = inputs.actions;
    action_entry<action::NewProject>(host, "New", files, {command, SDLK_n}, actions);
    action_entry<action::Open>(host, "Open\u2026", files, {command, SDLK_o}, actions);
    action_entry<action::Save>(host, "Save", files, {command, SDLK_s}, actions);
    action_entry<action::SaveAs>(host, "Save As\u2026", files, {shifted, SDLK_s}, actions);
    // The export dialog stays reachable while its own export keeps the
    // file worker busy: it shows the progress and the cancel button.
    action_entry<action::OpenExportDialog>(host, "Export\u2026", files || inputs.export_busy,
                                           {command, SDLK_e}, actions);
    separator(host);
    recovery_entry(host, inputs);
    separator(host);
    // Enabled even during a file operation, since it only queues a request to close.
    action_entry<action::RequestClose>(host, "Close", true, {command, SDLK_w}, actions);
}

void edit_menu(Host& host, const state::WorkspaceInput& input, Modifiers command,
               std::vector<state::UiAction>& actions) {
    // Both entries use the Z key, Redo with Shift added. Their enabled state is read from the
    // input on each draw, so it follows the history without being stored here.
    action_entry<state::action::Undo>(host, "Undo", input.can_undo, {command, SDLK_z}, actions);
    action_entry<state::action::Redo>(host, "Redo", input.can_redo,
                                      {command | Modifiers::shift(), SDLK_z}, actions);
}

void view_menu(Host& host, Modifiers command, bool& settings_open) {
    if (menu_item_with_icon(host, "Settings\u2026", true, Shortcut{command, SDLK_COMMA})) {
        // A flag instead of a queued action: the dialog is part of the workspace state. The menu
        // only raises it and never clears it.
        settings_open = true;
        quira_kit::close_menu(host);
    }
}

void help_menu(Host& host, bool& about_open) {
    update_kit::update_menu_entry(host);
    separator(host);
    // No shortcut is passed, so the default leaves that side of the entry empty.
    if (menu_item_with_icon(host, "About", true)) {
        about_open = true;
        quira_kit::close_menu(host);
    }
}

} // namespace lutmora::views
