// The keyboard shortcuts on a headless GUI context: each row's action once
// however often it was pressed, rows in their order, extra Shift or Alt,
// the Space bar's play and stop, Cmd+Comma's settings, the presses taken
// from the input, and the gate that leaves every press to the widgets.
#include "views/shortcuts.hpp"

#include <quira_kit/components/popup_menu.hpp>
#include <quira_kit/host/simulated_input.hpp>

#include <imgui_stdlib.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {
namespace shortcuts_test {

using lutmora::state::UiAction;
using lutmora::views::PlayTarget;
using lutmora::views::PlayTargetKind;
using lutmora::views::ShortcutGate;
using lutmora::views::WorkspaceState;
using lutmora_engine::PlayingStyle;
using quira_kit::Host;
using quira_kit::KeyChord;
using quira_kit::Modifiers;
namespace action = lutmora::state::action;

constexpr Modifiers ctrl = Modifiers::ctrl();
constexpr Modifiers shift = Modifiers::shift();
constexpr Modifiers alt = Modifiers::alt();

// Fills in the scancode that goes with `key`, so each press carries both codes. A test that needs
// another key must add a row here first.
KeyChord key(SDL_Keycode key, Modifiers held) {
    struct Row {
        SDL_Keycode key;
        SDL_Scancode scancode;
    };
    constexpr Row rows[] = {
        {SDLK_z, SDL_SCANCODE_Z},         {SDLK_s, SDL_SCANCODE_S},
        {SDLK_o, SDL_SCANCODE_O},         {SDLK_n, SDL_SCANCODE_N},
        {SDLK_e, SDL_SCANCODE_E},         {SDLK_t, SDL_SCANCODE_T},
        {SDLK_w, SDL_SCANCODE_W},         {SDLK_a, SDL_SCANCODE_A},
        {SDLK_SPACE, SDL_SCANCODE_SPACE}, {SDLK_COMMA, SDL_SCANCODE_COMMA},
    };
    for (const Row& row : rows) {
        if (row.key == key) {
            return KeyChord{key, row.scancode, held};
        }
    }
    // ADD_FAILURE marks the test failed without leaving the function; the fatal gtest macros need
    // a void return type. The chord below merely keeps the test running.
    ADD_FAILURE() << "no scancode for key " << key;
    return KeyChord{key, SDL_SCANCODE_UNKNOWN, held};
}

// Of the three flags only the preferences one is true when open. The closed-gate test turns one
// flag at a time away from these values.
constexpr ShortcutGate open_gate{false, true, false};

// `gate`, `workspace` and `playing` persist between frames of one test, so what one frame opens or
// sets is still in force in the next.
class Shortcuts : public ::testing::Test {
public:
    // One frame with `presses`, the shortcut step first; returns what it
    // queued. `after` runs once the step is done (what later widgets see).
    std::vector<UiAction> frame(const std::vector<KeyChord>& presses,
                                const std::function<void(Host&)>& after = {}) {
        // All presses are in the input before the frame is drawn, so the shortcut step sees them
        // together and the order of the result can't come from separate frames.
        for (const KeyChord& chord : presses) {
            driver.input().press_key(chord);
        }
        std::vector<UiAction> actions;
        draw(actions, after);
        // A second frame without new presses must queue nothing, so a key that acts again while it
        // is released fails in every test that uses `frame`.
        std::vector<UiAction> later;
        draw(later, {}); // the keys come up again
        EXPECT_EQ(later, std::vector<UiAction>{});
        return actions;
    }
    void draw(std::vector<UiAction>& actions, const std::function<void(Host&)>& after) {
        driver.frame([&](Host& h) {
            // Runs before any widget of the frame is built. `after` therefore sees the presses as
            // the step left them.
            lutmora::views::handle_shortcuts(h, gate, playing, workspace, actions);
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(400, 300));
            ImGui::Begin("area", nullptr, ImGuiWindowFlags_NoDecoration);
            if (with_text_field) {
                // Read before the field is drawn, because drawing it moves the cursor on. The
                // focus test aims its click from this corner.
                field_rect_min = ImGui::GetCursorScreenPos();
                ImGui::InputText("##chord", &text);
            }
            if (with_menu) {
                quira_kit::menu_button(h, "File", [](Host&) {});
            }
            if (after) {
                after(h);
            }
            ImGui::End();
        });
    }

    // Must stay declared before `driver`, whose initializer takes it; members are built in
    // declaration order.
    Host host;
    quira_kit::SimulatedDriver driver{host, ImVec2(400, 300)};
    ShortcutGate gate = open_gate;
    WorkspaceState workspace;
    bool playing = false;
    bool with_text_field = false;
    bool with_menu = false;
    std::string text;
    ImVec2 field_rect_min;
};

TEST_F(Shortcuts, EachShortcutQueuesItsActionOnceInTableOrder) {
    // The play action for an untouched workspace: default target, strummed. It has to follow if
    // the defaults of WorkspaceState change.
    const UiAction play{action::Play{PlayTarget{}, PlayingStyle::Strum}};
    struct Case {
        const char* name;
        std::vector<KeyChord> presses;
        std::vector<UiAction> expected;
    };
    // Expected lists are in table order, not press order: pressing W, T, E, N, O must give open,
    // new, export, transformations, close. The Shift rows check that a chord with its own action
    // doesn't also trigger the plain one.
    const std::vector<Case> cases{
        {"Ctrl+Shift+Z redoes and does not undo", {key(SDLK_z, ctrl | shift)}, {action::Redo{}}},
        {"Ctrl+Z with Alt still undoes", {key(SDLK_z, ctrl | alt)}, {action::Undo{}}},
        {"Ctrl+Shift+S saves as and does not save",
         {key(SDLK_s, ctrl | shift)},
         {action::SaveAs{}}},
        {"Ctrl+Z twice is one undo", {key(SDLK_z, ctrl), key(SDLK_z, ctrl)}, {action::Undo{}}},
        {"Ctrl+S then Ctrl+Z: undo first",
         {key(SDLK_s, ctrl), key(SDLK_z, ctrl)},
         {action::Undo{}, action::Save{}}},
        {"the file and window rows",
         {key(SDLK_w, ctrl), key(SDLK_t, ctrl), key(SDLK_e, ctrl), key(SDLK_n, ctrl),
          key(SDLK_o, ctrl)},
         {action::Open{}, action::NewProject{}, action::OpenExportDialog{},
          action::OpenTransformations{}, action::RequestClose{}}},
        {"Space plays", {key(SDLK_SPACE, {})}, {play}},
        {"Shift+Space plays", {key(SDLK_SPACE, shift)}, {play}},
        {"Ctrl+Space does nothing", {key(SDLK_SPACE, ctrl)}, {}},
        {"Super+Z does nothing", {key(SDLK_z, ctrl | Modifiers::super())}, {}},
        {"a plain Z does nothing", {key(SDLK_z, {})}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(frame(c.presses), c.expected);
        // All cases share one workspace, and open settings would silence every case after them.
        EXPECT_FALSE(workspace.settings_open);
    }
}

TEST_F(Shortcuts, TheStepTakesWhatItUsedAndLeavesTheRest) {
    // Both start at values that fail the checks below, so a callback that never ran can't pass
    // unnoticed.
    std::size_t left = 0;
    bool z_left = true;
    frame({key(SDLK_z, ctrl), key(SDLK_SPACE, ctrl), key(SDLK_a, {})}, [&](Host& h) {
        left = h.input().key_presses().size();
        // Asks again for the chord the step has just acted on; it must be gone, or a widget could
        // act on the same press. Of three presses one is taken, which leaves two.
        z_left = h.input().pressed(quira_kit::KeyMatch::shortcut(SDLK_z, ctrl));
    });
    EXPECT_EQ(left, 2u) << "Ctrl+Space and A stay for the widgets";
    EXPECT_FALSE(z_left);
}

TEST_F(Shortcuts, CmdCommaOpensTheSettingsWithoutAnAction) {
    // The settings open through a flag in the workspace, so the action list stays empty and the
    // flag is the only evidence.
    EXPECT_EQ(frame({key(SDLK_COMMA, ctrl)}), std::vector<UiAction>{});
    EXPECT_TRUE(workspace.settings_open);
    // The settings dialog is a workspace dialog: now nothing acts.
    EXPECT_EQ(frame({key(SDLK_z, ctrl)}), std::vector<UiAction>{});
}

TEST_F(Shortcuts, SpaceStopsWhilePlayingAndPlaysTheCurrentTargetOtherwise) {
    playing = true;
    EXPECT_EQ(frame({key(SDLK_SPACE, {})}), std::vector<UiAction>{action::Stop{}});
    playing = false;
    // Target and style both differ from the defaults, so a Play built from default values would
    // fail here.
    workspace.play_target = PlayTarget{PlayTargetKind::Step, 3};
    workspace.playing_style = PlayingStyle::Arpeggio;
    const std::vector<UiAction> expected{
        action::Play{PlayTarget{PlayTargetKind::Step, 3}, PlayingStyle::Arpeggio}};
    EXPECT_EQ(frame({key(SDLK_SPACE, {})}), expected);
}

TEST_F(Shortcuts, NothingActsWhileTheGateIsClosed) {
    struct Case {
        const char* name;
        std::function<void(Shortcuts&)> close;
    };
    // Each case closes the gate for a single reason and leaves the rest open, so every condition
    // is shown to be enough alone.
    const std::vector<Case> cases{
        {"closing confirmed",
         [](Shortcuts& t) {
             t.gate.closing = true;
         }},
        {"preferences not yet in force",
         [](Shortcuts& t) {
             t.gate.preferences_applied = false;
         }},
        {"a save-changes question pending",
         [](Shortcuts& t) {
             t.gate.decision_pending = true;
         }},
        {"the About dialog",
         [](Shortcuts& t) {
             t.workspace.about_open = true;
         }},
        {"the settings dialog",
         [](Shortcuts& t) {
             t.workspace.settings_open = true;
         }},
        {"the export dialog",
         [](Shortcuts& t) {
             t.workspace.export_dialog.open = true;
         }},
        {"an editor window",
         [](Shortcuts& t) {
             t.workspace.transformation_open = true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the previous case's closing; without both resets a later case could pass because
        // of an earlier reason.
        gate = open_gate;
        workspace = WorkspaceState{};
        c.close(*this);
        std::size_t left = 0;
        // With an open gate these three would queue undo, save and play, so an empty list is due
        // to the gate.
        const std::vector<UiAction> queued =
            frame({key(SDLK_z, ctrl), key(SDLK_s, ctrl), key(SDLK_SPACE, {})},
                  [&](Host& h) { left = h.input().key_presses().size(); });
        EXPECT_EQ(queued, std::vector<UiAction>{});
        EXPECT_EQ(left, 3u) << "every press stays for the widgets";
    }
}

TEST_F(Shortcuts, AFocusedTextFieldOrAnOpenMenuKeepsTheKeys) {
    with_text_field = true;
    // The field has to be drawn once before its position is known. Press and release then get
    // frames of their own, so the click is seen as a click and the field takes the focus.
    frame({});
    driver.input().move_pointer(ImVec2(field_rect_min.x + 20, field_rect_min.y + 6));
    driver.input().press(quira_kit::PointerButton::Primary);
    frame({});
    driver.input().release(quira_kit::PointerButton::Primary);
    frame({});
    std::size_t left = 0;
    EXPECT_EQ(frame({key(SDLK_z, ctrl), key(SDLK_s, ctrl), key(SDLK_SPACE, {})},
                    [&](Host& h) { left = h.input().key_presses().size(); }),
              std::vector<UiAction>{});
    EXPECT_EQ(left, 3u) << "Ctrl+Z, Ctrl+S and Space reach the text field";
    with_text_field = false;
    // Draws without the field, so that it can't be what holds the keys in the menu half of the
    // test.
    frame({});

    with_menu = true;
    frame({});
    // The window sits at 0,0 without decoration, which puts the menu button under this point.
    driver.input().move_pointer(ImVec2(20, 15));
    driver.input().press(quira_kit::PointerButton::Primary);
    frame({});
    driver.input().release(quira_kit::PointerButton::Primary);
    frame({});
    // Without an open menu the last check would say nothing about menus, so the test stops here.
    ASSERT_TRUE(quira_kit::popup_open(host));
    EXPECT_EQ(frame({key(SDLK_z, ctrl)}), std::vector<UiAction>{});
}

} // namespace shortcuts_test
} // namespace
