// Scene "shortcuts": the main window's shortcut step as the workspace runs
// it, before anything else is drawn, on a default workspace whose
// preferences are in force, with no decision pending and the window not
// closing. Every action it queues goes to the dump's `actions`.
//
// --set playing=1: playback runs (Space stops). text-focus=1: a text field
// has held the keyboard since before the first frame (two frames that focus
// it run before the bench's first). dialog=1: the About dialog is open.
// Memory: `settings_open`, the workspace's flag that Cmd+Comma sets.
#include "scenes.hpp"

#include "action_json.hpp"

#include "views/shortcuts.hpp"

#include <imgui_stdlib.h>

#include <string>
#include <vector>

namespace viewbench::scenes {
namespace {

using namespace quira_kit;

constexpr const char* text_field_id = "##shortcuts-text";

// What the scene keeps between frames.
struct ShortcutsScene {
    lutmora::views::WorkspaceState workspace;
    std::string text;
    bool started = false;
};

void text_field(std::string& text, bool focus) {
    if (focus) {
        ImGui::SetKeyboardFocusHere();
    }
    ImGui::SetNextItemWidth(240.0f);
    ImGui::InputText(text_field_id, &text);
}

} // namespace

std::optional<std::string> prepare_shortcuts(Host& host, const Options& options) {
    bool focused_text = false;
    for (const auto& [key, value] : options.settings) {
        if (key == "text-focus") {
            focused_text = value == "1";
        }
    }
    if (!focused_text) {
        return std::nullopt;
    }
    ShortcutsScene& scene = host.plugins().get_or_insert<ShortcutsScene>();
    for (const bool focus : {true, false}) {
        FrameInput input;
        input.display_size =
            ImVec2(static_cast<float>(options.width), static_cast<float>(options.height));
        host.run_frame(std::move(input), [&](Host&) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(*input.display_size);
            ImGui::Begin("shortcuts", nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                             ImGuiWindowFlags_NoSavedSettings);
            text_field(scene.text, focus);
            ImGui::End();
        });
    }
    return std::nullopt;
}

void shortcuts(SceneContext& context) {
    Host& host = context.host();
    const bool playing = context.flag("playing", false);
    const bool text_focus = context.flag("text-focus", false);
    const bool dialog = context.flag("dialog", false);
    ShortcutsScene& scene = host.plugins().get_or_insert<ShortcutsScene>();
    if (!scene.started) {
        scene.workspace.about_open = dialog;
        scene.started = true;
    }

    std::vector<lutmora::state::UiAction> actions;
    lutmora::views::handle_shortcuts(host, lutmora::views::ShortcutGate{false, true, false},
                                     playing, scene.workspace, actions);
    begin_canvas_area(context, "shortcuts");
    if (text_focus) {
        text_field(scene.text, false);
    }
    ImGui::End();

    for (const lutmora::state::UiAction& action : actions) {
        context.record("actions", action_json(action));
    }
    context.expose("settings_open", scene.workspace.settings_open);
}

} // namespace viewbench::scenes
