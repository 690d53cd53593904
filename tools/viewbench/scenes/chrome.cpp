// Scene "chrome": the undecorated window's own frame in the theme of
// --theme: the window buttons at (100, 20), the resize edges and the
// hairline over a canvas with the window's rounded corners.
//
// --set maximized=0|1 (default 0) and focused=0|1 (default 1) are what the
// made-up platform reports and what the buttons are drawn for; a real
// window reports its own state to the chrome, and the buttons still follow
// the settings. The strip's record is exposed as "window-controls-rect":
// the pass that drew it and the rectangle.
#include "scenes.hpp"

#include <quira_kit/components/window_chrome.hpp>
#include <quira_kit/components/window_controls.hpp>
#include <quira_kit/host/painter.hpp>
#include <quira_kit/theme/theme.hpp>

namespace viewbench::scenes {

using namespace quira_kit;

ViewportState chrome_viewport(SceneContext& context) {
    ViewportState state;
    state.maximized = context.flag("maximized", false);
    state.fullscreen = false;
    state.focused = context.flag("focused", true);
    return state;
}

void chrome(SceneContext& context) {
    Host& host = context.host();
    const bool maximized = context.flag("maximized", false);
    const bool focused = context.flag("focused", true);
    const Theme theme = context.dark() ? Theme::dark_palette() : Theme::light_palette();
    Theme::install(host, theme);

    // What lies outside the rounded canvas stays transparent.
    host.set_clear_color(Color::transparent());
    const Rect window = window_content_rect(host);
    host.background_painter()
        .owned_by("chrome-canvas")
        .fill_rect(window, CornerRadii::all(maximized ? 0.0f : window_corner_radius), theme.canvas);

    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(window.max);
    ImGui::Begin("chrome", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
    ImGui::SetCursorScreenPos(ImVec2(100, 20));
    const bool close = show_window_controls(host, style_colors(host), maximized, focused,
                                            english_window_control_labels());
    ImGui::End();
    window_resize_edges(host);
    paint_root_hairline(host);

    if (close) {
        context.expose("close-clicked", context.frame());
    }
    if (const std::optional<WindowControlsRect> strip = window_controls_rect(host)) {
        context.expose("window-controls-rect", Json{{"pass", strip->pass},
                                                    {"x", float_json(strip->rect.min.x)},
                                                    {"y", float_json(strip->rect.min.y)},
                                                    {"w", float_json(strip->rect.width())},
                                                    {"h", float_json(strip->rect.height())}});
    }
}

} // namespace viewbench::scenes
