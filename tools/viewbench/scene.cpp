// The scene context's settings, exposures and records.
#include "scene.hpp"

#include <imgui.h>

#include <charconv>
#include <cmath>

namespace viewbench {

// Carries values between a scene and the bench. Scenes read --set values through setting(), flag()
// and number(), and hand results back through expose() and record(), which fill the BenchRecord
// the dump is made from. A bad value does not stop the scene: it leaves a message in the shared
// usage error, which the driver checks once the frame is done. The free functions find a scene by
// name and set up its full-frame canvas.
std::optional<std::string> SceneContext::setting(std::string_view key) {
    settings_read_.emplace(key);
    std::optional<std::string> found;
    for (const auto& [name, value] : options_.settings) {
        if (name == key) {
            found = value;
        }
    }
    return found;
}

bool SceneContext::flag(std::string_view key, bool fallback) {
    const std::optional<std::string> value = setting(key);
    if (!value) {
        return fallback;
    }
    if (*value != "0" && *value != "1") {
        // The fallback lets the scene finish drawing the frame; the run ends afterwards.
        usage_error_ = "--set " + std::string(key) + " takes 0 or 1, not \"" + *value + "\"";
        return fallback;
    }
    return *value == "1";
}

double SceneContext::number(std::string_view key, double fallback) {
    const std::optional<std::string> value = setting(key);
    if (!value) {
        return fallback;
    }
    double number = 0.0;
    const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), number);
    // The whole text must parse: "1.5x" stops early and is refused, and "inf" parses but fails the
    // finite test.
    if (error != std::errc() || end != value->data() + value->size() || !std::isfinite(number)) {
        usage_error_ = "--set " + std::string(key) + " takes a number, not \"" + *value + "\"";
        return fallback;
    }
    return number;
}

void SceneContext::expose(std::string_view key, Json value) {
    record_.memory[std::string(key)] = std::move(value);
}

void SceneContext::record(std::string_view section, Json entry) {
    auto found = record_.recorded.find(section);
    if (found == record_.recorded.end()) {
        found = record_.recorded.emplace(std::string(section), Json::array()).first;
    }
    found->second.push_back(std::move(entry));
}

Json float_json(float value) {
    if (!std::isfinite(value)) {
        return nullptr;
    }
    // Going through text drops the digits a plain widening would add: 1.42f prints as "1.42",
    // which is read back as the double 1.42. The text has no terminator, so written.ptr marks its
    // end.
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    double shortest = 0.0;
    std::from_chars(text, written.ptr, shortest);
    return shortest;
}

// The result points into the table, so it is valid only as long as the table is; null when no name
// matches.
const SceneRow* find_scene(std::span<const SceneRow> table, std::string_view name) {
    for (const SceneRow& row : table) {
        if (row.name == name) {
            return &row;
        }
    }
    return nullptr;
}

quira_kit::Theme begin_canvas_area(SceneContext& context, const char* name) {
    const quira_kit::Theme theme =
        context.dark() ? quira_kit::Theme::dark_palette() : quira_kit::Theme::light_palette();
    begin_canvas_area(context, name, theme);
    return theme;
}

void begin_canvas_area(SceneContext& context, const char* name, const quira_kit::Theme& theme) {
    using namespace quira_kit;
    Host& host = context.host();
    Theme::install(host, theme);
    host.set_clear_color(theme.canvas);
    const auto width = static_cast<float>(context.width());
    const auto height = static_cast<float>(context.height());
    host.background_painter()
        .owned_by(std::string(name) + "-canvas")
        .fill_rect(Rect{ImVec2(0, 0), ImVec2(width, height)}, {}, theme.canvas);
    // Position and size apply to the next window begun, so no other Begin may come between these
    // calls and the one below.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(width, height));
    ImGui::Begin(name, nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                     ImGuiWindowFlags_NoSavedSettings);
}

} // namespace viewbench
