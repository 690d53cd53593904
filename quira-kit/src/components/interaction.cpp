// The kit's interaction core: how every clickable kit widget (buttons,
// menu items, popup menus, cards, toggles) takes its response for a frame
// from the toolkit, and the pieces of interaction they share.
// Declared in components/button.hpp.
//
// Sections, in order:
//   - the response: keyboard_focus, interact_at (click sensing, focus,
//     Enter as well as Space activating), interact (laid out at the
//     cursor);
//   - identity and painting: item_id, area_painter;
//   - the area: area_enabled;
//   - activation keys: consume_activation_keys;
//   - tooltips: hovered_past_tooltip_delay, show_tooltip_after_delay.
#include <quira_kit/components/button.hpp>

#include <quira_kit/host/host.hpp>
#include <quira_kit/theme/visuals.hpp>

#include <SDL_keyboard.h>
#include <imgui_internal.h>

#include <string>

namespace quira_kit {

bool keyboard_focus(const ImGuiContext& g, ImGuiID id) {
    return g.NavId == id && !g.NavDisableHighlight && g.NavWindow == g.CurrentWindow;
}

ButtonResponse interact_at(Host& host, const Rect& rect, ImGuiID id) {
    ImGuiContext& g = *host.context();
    const ImRect box(rect.min, rect.max);
    ButtonResponse response;
    response.rect = rect;
    response.id = id;
    response.visible = ImGui::ItemAdd(box, id);
    if (response.visible) {
        response.clicked = ImGui::ButtonBehavior(box, id, &response.hovered, &response.held);
    }
    response.focused = keyboard_focus(g, id);
    response.enabled = area_enabled(host);
    // The toolkit activates a focused item with Space only; Enter does it
    // too for every kit widget.
    if (response.visible && response.focused && !response.clicked && area_enabled(host)) {
        response.clicked = host.input().pressed(KeyMatch::plain(SDLK_RETURN)) ||
                           host.input().pressed(KeyMatch::plain(SDLK_KP_ENTER));
    }
    return response;
}

ButtonResponse interact(Host& host, ImVec2 size, ImGuiID id) {
    const Rect rect = Rect::from_size(ImGui::GetCurrentWindow()->DC.CursorPos, size);
    ImGui::ItemSize(size);
    return interact_at(host, rect, id);
}

ImGuiID item_id(std::string_view widget_id, std::string_view fallback, std::string_view anonymous) {
    std::string_view key = widget_id.empty() ? fallback : widget_id;
    if (key.empty()) {
        key = anonymous;
    }
    return ImGui::GetID(key.data(), key.data() + key.size());
}

Painter area_painter(Host& host, std::string_view widget_id) {
    Painter painter = host.painter();
    return widget_id.empty() ? painter : painter.owned_by(std::string(widget_id));
}

bool area_enabled(Host& host) noexcept {
    return (host.context()->CurrentItemFlags & ImGuiItemFlags_Disabled) == 0;
}

void consume_activation_keys(Host& host, const ButtonResponse& response) {
    if (!response.clicked || host.context()->NavId != response.id) {
        return;
    }
    const Modifiers any =
        Modifiers::ctrl() | Modifiers::shift() | Modifiers::alt() | Modifiers::super();
    for (const SDL_Keycode key : {SDLK_RETURN, SDLK_KP_ENTER, SDLK_SPACE}) {
        host.input().take_pressed(KeyMatch::plain(key).allowing(any));
    }
}

bool hovered_past_tooltip_delay(Host& host, ImGuiID id) {
    const ImGuiContext& g = *host.context();
    if (id == 0 || g.HoveredId != id) {
        return false;
    }
    const float delay = current_style(host)->interaction.tooltip_delay_s;
    if (g.HoveredIdTimer < delay) {
        host.request_repaint_after(delay - g.HoveredIdTimer);
        return false;
    }
    return true;
}

void show_tooltip_after_delay(Host& host, ImGuiID id, std::string_view text) {
    if (!hovered_past_tooltip_delay(host, id)) {
        return;
    }
    ImGui::BeginTooltip();
    // A tooltip's first frame only measures it: ask for the one that shows it.
    if (ImGui::GetCurrentWindow()->Hidden) {
        host.request_repaint();
    }
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::EndTooltip();
}

} // namespace quira_kit
