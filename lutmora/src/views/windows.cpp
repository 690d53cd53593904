// Floating windows on the toolkit's windows.
#include "views/windows.hpp"

#include "views/runtime.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>

namespace lutmora::views {

std::string window_name(const FloatingWindow& window) {
    return std::string(window.title) + "###" + std::string(window.id);
}

ImVec2 keep_inside(ImVec2 position, ImVec2 size, const quira_kit::Rect& region) noexcept {
    const auto axis = [](float at, float extent, float low, float high) {
        return std::max(low, std::min(at, high - extent));
    };
    return ImVec2(axis(position.x, size.x, region.min.x, region.max.x),
                  axis(position.y, size.y, region.min.y, region.max.y));
}

bool show_window(quira_kit::Host& host, const FloatingWindow& window,
                 const std::function<void()>& content) {
    const std::string name = window_name(window);
    const ImGuiWindow* known = ImGui::FindWindowByName(name.c_str());
    if (!window.default_height && known != nullptr) {
        // A window without a default height fits its content's height every
        // frame (up to its maximum, then it scrolls) and keeps the width the
        // user gave it; fitted only once, a window first drawn before its
        // content arrived would stay a sliver.
        ImGui::SetNextWindowSize(ImVec2(known->SizeFull.x, 0.0f), ImGuiCond_Always);
    } else {
        ImGui::SetNextWindowSize(ImVec2(window.default_width, window.default_height.value_or(0.0f)),
                                 ImGuiCond_FirstUseEver);
    }
    if (window.default_position) {
        ImGui::SetNextWindowPos(*window.default_position, ImGuiCond_FirstUseEver);
    }
    if (window.max_width || window.max_height) {
        ImGui::SetNextWindowSizeConstraints(
            ImVec2(0.0f, 0.0f),
            ImVec2(window.max_width.value_or(FLT_MAX), window.max_height.value_or(FLT_MAX)));
    }
    if (window.keep_inside) {
        if (known != nullptr) {
            const ImVec2 inside = keep_inside(known->Pos, known->Size, *window.keep_inside);
            if (inside.x != known->Pos.x || inside.y != known->Pos.y) {
                ImGui::SetNextWindowPos(inside);
            }
        }
    }
    ImGuiWindowFlags flags = ImGuiWindowFlags_None;
    if (!window.vertical_scroll) {
        flags |= ImGuiWindowFlags_NoScrollbar;
    }
    bool open = true;
    const bool expanded = ImGui::Begin(name.c_str(), &open, flags);
    const ImGuiWindow* shown = ImGui::GetCurrentWindow();
    describe_window_title(host,
                          quira_kit::Rect{shown->TitleBarRect().Min, shown->TitleBarRect().Max},
                          window.id, window.title);
    if (expanded) {
        content();
    }
    ImGui::End();
    return open;
}

} // namespace lutmora::views
