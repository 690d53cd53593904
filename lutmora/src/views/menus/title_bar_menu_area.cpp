/*
 * Connects the panel context to the menu bar and the two modal dialogs, handing each the parts it
 * needs. All three functions work on the same input, workspace state and action list and keep
 * nothing between calls. Whether menus are usable is worked out afresh on each call, and the
 * user's choices end up in the action list or in workspace flags.
 */
#include "views/menus/title_bar_menu_area.hpp"

#include "views/dialogs/recovery_dialog.hpp"
#include "views/dialogs/save_changes_dialog.hpp"
#include "views/menus/main_menu_bar.hpp"

namespace lutmora::views {

void title_bar_menu_area(PanelContext& context) {
    const state::WorkspaceInput& input = context.input;
    main_menu_bar(context.host, MainMenuInputs{
                                    .menus_enabled = main_menus_enabled(context.workspace, input),
                                    .file_actions_enabled = !input.file_operation_active,
                                    .shortcut_modifiers = quira_kit::Modifiers::ctrl(),
                                    .actions = context.actions,
                                    .input = input,
                                    .workspace = context.workspace,
                                });
}

void save_changes_dialog(PanelContext& context) {
    if (!context.input.transition_pending) {
        return;
    }
    const SaveChangesChoice choice =
        show_save_changes_question(context.host, context.input.file_operation_active);
    // A choice without an action queues nothing, so the question is shown again on the next call
    // while the transition is pending.
    if (std::optional<state::UiAction> action = save_changes_action(choice)) {
        context.actions.push_back(std::move(*action));
    }
}

void recovery_dialog(PanelContext& context, bool actions_enabled) {
    show_recovery_dialog(context.host, context.input.recovery, context.workspace.recovery_dialog,
                         actions_enabled, context.actions);
}

} // namespace lutmora::views
