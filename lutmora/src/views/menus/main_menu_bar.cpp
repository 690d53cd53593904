// The menu bar of the title bar.
#include "views/menus/main_menu_bar.hpp"

#include "i18n/context.hpp"
#include "views/layout.hpp"
#include "views/menus/main_menus.hpp"

#include <quira_kit/components/popup_menu.hpp>

#include <imgui.h>

#include <functional>

namespace lutmora::views {
namespace {

using quira_kit::Host;

constexpr std::string_view bar_scope_id = "main-menu-bar";

// The English title is the key for translation; the widget id is kept apart from it so that a
// change of language does not alter the button's identity.
struct MenuTitle {
    std::string_view english;
    std::string_view widget_id;
};

// The closure refers to this function's own parameters, so it is valid only until title returns.
void title(Host& host, quira_kit::RowLayout& row, const MenuTitle& menu,
           const std::function<void(Host&)>& content) {
    row.item([&] {
        // Looked up each frame, so a change of language shows at once.
        quira_kit::menu_button(host, i18n::tr_ctx(host, menu.english), content, menu.widget_id);
    });
}

} // namespace

bool main_menus_enabled(const WorkspaceState& workspace,
                        const state::WorkspaceInput& input) noexcept {
    // Any one of the three closes off the whole bar. A running file operation is not among them:
    // it disables single entries of the File menu instead, and the other menus stay usable.
    return !workspace.settings_open && !workspace.about_open && !input.transition_pending;
}

void main_menu_bar(Host& host, const MainMenuInputs& inputs) {
    WorkspaceState& workspace = inputs.workspace;
    const quira_kit::Modifiers command = inputs.shortcut_modifiers;
    ScopeBuilder scope;
    scope.id = bar_scope_id;
    // When false, child_scope draws everything inside between BeginDisabled and EndDisabled, so
    // the titles keep their place.
    scope.enabled = inputs.menus_enabled;
    child_scope(host, scope, [&] {
        quira_kit::menu_bar(
            host, quira_kit::Id::of(bar_scope_id), quira_kit::MenuConfig{},
            [&](quira_kit::RowLayout& row) {
                title(host, row, {"File", file_menu_id}, [&](Host& menu) {
                    // The flag changes sense here: the bar is told that file actions are enabled,
                    // the File menu that an operation is active. The action list and the recovery
                    // dialog state are references, so the menu writes straight into the caller's.
                    file_menu(menu, FileMenuInputs{
                                        .file_operation_active = !inputs.file_actions_enabled,
                                        .command = command,
                                        .actions = inputs.actions,
                                        .export_busy = workspace.export_dialog.busy,
                                        .recovery_dialog = workspace.recovery_dialog,
                                        .input = inputs.input,
                                    });
                });
                title(host, row, {"Edit", edit_menu_id},
                      [&](Host& menu) { edit_menu(menu, inputs.input, command, inputs.actions); });
                // settings_open is passed by reference. Choosing the entry sets it in the
                // workspace, and the next time main_menus_enabled is asked it answers false until
                // the flag is cleared.
                title(host, row, {"View", view_menu_id},
                      [&](Host& menu) { view_menu(menu, command, workspace.settings_open); });
                title(host, row, {"Help", help_menu_id},
                      [&](Host& menu) { help_menu(menu, workspace.about_open); });
            });
    });
}

} // namespace lutmora::views
