// The shortcut table run against the frame's key presses.
#include "views/shortcuts.hpp"

#include <quira_kit/components/popup_menu.hpp>
#include <quira_kit/host/input_frame.hpp>

namespace lutmora::views {
namespace {

std::size_t take(quira_kit::Host& host, const quira_kit::Shortcut& shortcut) {
    return host.input().take_pressed(
        quira_kit::KeyMatch::shortcut(shortcut.key, shortcut.modifiers));
}

} // namespace

void consume_shortcuts(quira_kit::Host& host, std::vector<state::UiAction>& actions,
                       bool playback_active, WorkspaceState& workspace) {
    for (const ActionShortcut& row : action_shortcuts) {
        // A press taken by one row is gone before the next is tested: Ctrl+Shift+Z is used up by
        // the Redo row, so the plain Ctrl+Z row below it cannot queue an Undo as well.
        if (take(host, row.shortcut) > 0) {
            actions.push_back(row.action());
        }
    }
    if (take(host, settings_shortcut) > 0) {
        workspace.settings_open = true;
    }
    if (take(host, play_stop_shortcut) > 0) {
        if (playback_active) {
            actions.emplace_back(state::action::Stop{});
        } else {
            // Queued without asking `target_playable`, unlike the transport's button, so whoever
            // executes Play must cope with a target that has nothing to play.
            actions.emplace_back(
                state::action::Play{workspace.play_target, workspace.playing_style});
        }
    }
}

void handle_shortcuts(quira_kit::Host& host, const ShortcutGate& gate, bool playback_active,
                      WorkspaceState& workspace, std::vector<state::UiAction>& actions) {
    // A default-built gate blocks, since `preferences_applied` starts false. The text input test
    // is what lets Space and Ctrl+Z reach a focused field instead of starting playback or undoing
    // a project edit.
    const bool blocked = gate.closing || !gate.preferences_applied || gate.decision_pending ||
                         any_dialog_open(workspace) || quira_kit::popup_open(host) ||
                         ImGui::GetIO().WantTextInput;
    if (!blocked) {
        consume_shortcuts(host, actions, playback_active, workspace);
    }
}

} // namespace lutmora::views
