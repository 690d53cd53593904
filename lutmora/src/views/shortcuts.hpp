// The main window's keyboard shortcuts. Once a frame, before the title bar
// and the panels are drawn, the shortcut step takes the key presses that
// form a shortcut out of the frame's input and turns each shortcut into one
// interface action (or opens the settings); the application executes the
// actions after the frame. Cmd is the Ctrl key; a shortcut still matches
// with an extra Shift or Alt held, so the Shift forms are tested first.
#pragma once

#include "records/ui_action.hpp"
#include "records/workspace_state.hpp"

#include <quira_kit/components/button.hpp>
#include <quira_kit/host/host.hpp>

#include <array>
#include <vector>

namespace lutmora::views {

// A shortcut that queues an action without a payload.
struct ActionShortcut {
    quira_kit::Shortcut shortcut;
    state::UiAction (*action)();
};

// In the order they are tested.
inline constexpr std::array<ActionShortcut, 9> action_shortcuts{{
    {{quira_kit::Modifiers::ctrl() | quira_kit::Modifiers::shift(), SDLK_z},
     [] {
         return state::UiAction{state::action::Redo{}};
     }},
    {{quira_kit::Modifiers::ctrl(), SDLK_z},
     [] {
         return state::UiAction{state::action::Undo{}};
     }},
    {{quira_kit::Modifiers::ctrl() | quira_kit::Modifiers::shift(), SDLK_s},
     [] {
         return state::UiAction{state::action::SaveAs{}};
     }},
    {{quira_kit::Modifiers::ctrl(), SDLK_s},
     [] {
         return state::UiAction{state::action::Save{}};
     }},
    {{quira_kit::Modifiers::ctrl(), SDLK_o},
     [] {
         return state::UiAction{state::action::Open{}};
     }},
    {{quira_kit::Modifiers::ctrl(), SDLK_n},
     [] {
         return state::UiAction{state::action::NewProject{}};
     }},
    {{quira_kit::Modifiers::ctrl(), SDLK_e},
     [] {
         return state::UiAction{state::action::OpenExportDialog{}};
     }},
    {{quira_kit::Modifiers::ctrl(), SDLK_t},
     [] {
         return state::UiAction{state::action::OpenTransformations{}};
     }},
    {{quira_kit::Modifiers::ctrl(), SDLK_w},
     [] {
         return state::UiAction{state::action::RequestClose{}};
     }},
}};
// Opens the settings dialog directly; no action.
inline constexpr quira_kit::Shortcut settings_shortcut{quira_kit::Modifiers::ctrl(), SDLK_COMMA};
// Plays or stops, as the transport's Play/Stop button does.
inline constexpr quira_kit::Shortcut play_stop_shortcut{quira_kit::Modifiers::none(), SDLK_SPACE};

// The shortcut step: for each row in order, every matching press of this
// frame is removed from the input and, when there was at least one, the
// row's action appended once. Cmd+Comma sets `settings_open`; Space (Ctrl
// not held) appends Stop while `playback_active`, else Play with the
// workspace's target and playing style as they are now.
void consume_shortcuts(quira_kit::Host& host, std::vector<state::UiAction>& actions,
                       bool playback_active, WorkspaceState& workspace);

// What blocks the shortcuts besides the workspace's dialogs and popups and
// a text field's focus (the frame snapshot's copies of these flags).
struct ShortcutGate {
    bool closing = false;
    bool preferences_applied = false;
    bool decision_pending = false;
};

// The step as the workspace calls it: nothing happens, and every press stays
// for the widgets, while the window is closing, before the preferences are
// in force, while a decision is pending, while any workspace dialog or a
// popup is open, or while the toolkit reports that a text field wants the
// keyboard.
void handle_shortcuts(quira_kit::Host& host, const ShortcutGate& gate, bool playback_active,
                      WorkspaceState& workspace, std::vector<state::UiAction>& actions);

} // namespace lutmora::views
