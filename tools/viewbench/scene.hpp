// What a scene is: a named function the bench calls in every pass of every
// frame, and what it may read and leave for the dump. Scenes are rows of a
// table (scene_table.cpp); a new scene is a function in scenes/ and a row.
#pragma once

#include "options.hpp"

#include <quira_kit/host/host.hpp>
#include <quira_kit/theme/theme.hpp>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace viewbench {

using Json = nlohmann::ordered_json;

// A binary32 value as the shortest decimal that reads back to it (so 1.42f
// dumps as 1.42, not 1.4199999570846558); null when not finite.
[[nodiscard]] Json float_json(float value);

// What a run keeps beside the host for the dump: every viewport command
// with the frame that sent it, the last frame's repaint request, what the
// scenes exposed and recorded.
struct BenchRecord {
    struct Command {
        std::uint64_t frame = 0;
        quira_kit::ViewportCommand command;
    };
    std::vector<Command> commands;
    quira_kit::RepaintRequest repaint;
    Json memory = Json::object();                      // the last value exposed under each key
    std::map<std::string, Json, std::less<>> recorded; // each section's entries, in order
    std::uint64_t frames = 0;
};

class SceneContext {
public:
    SceneContext(quira_kit::Host& host, const Options& options, BenchRecord& record,
                 std::uint64_t frame, std::set<std::string, std::less<>>& settings_read,
                 std::optional<std::string>& usage_error)
        : host_(host), options_(options), record_(record), frame_(frame),
          settings_read_(settings_read), usage_error_(usage_error) {}

    [[nodiscard]] quira_kit::Host& host() noexcept { return host_; }
    // 1 in the first frame; both passes of a frame see the same number.
    [[nodiscard]] std::uint64_t frame() const noexcept { return frame_; }
    [[nodiscard]] bool dark() const noexcept { return options_.theme == ThemeChoice::Dark; }
    [[nodiscard]] const std::string& language() const noexcept { return options_.language; }
    [[nodiscard]] int width() const noexcept { return options_.width; }
    [[nodiscard]] int height() const noexcept { return options_.height; }

    // A --set value (the last one given for the key). Reading a key tells the
    // bench the scene knows it; a key no scene reads is refused.
    [[nodiscard]] std::optional<std::string> setting(std::string_view key);
    // A setting that is 0 or 1; any other value ends the run as a usage error.
    [[nodiscard]] bool flag(std::string_view key, bool fallback);
    // A setting that is a finite number; anything else is a usage error.
    [[nodiscard]] double number(std::string_view key, double fallback);

    // Ends the run as a usage error with `message` once this frame is done.
    void fail_usage(std::string message) { usage_error_ = std::move(message); }

    // Shows `value` under `key` in the dump's `memory` (the last value wins).
    void expose(std::string_view key, Json value);
    // Appends `entry` to the dump section `section` (kept over the whole run).
    void record(std::string_view section, Json entry);

private:
    quira_kit::Host& host_;
    const Options& options_;
    BenchRecord& record_;
    std::uint64_t frame_;
    std::set<std::string, std::less<>>& settings_read_;
    std::optional<std::string>& usage_error_;
};

// Installs the palette of --theme, paints the whole frame in its canvas
// colour (records owned by `<name>-canvas`) and begins the full-frame area
// `name` without background or decoration; the caller ends it. Returns the
// theme installed.
quira_kit::Theme begin_canvas_area(SceneContext& context, const char* name);
// The same with the theme given instead of --theme's palette.
void begin_canvas_area(SceneContext& context, const char* name, const quira_kit::Theme& theme);

using SceneFn = void (*)(SceneContext&);
// What a scene needs before its first frame (fonts, the language); a
// message ends the run as a usage error.
using PrepareFn = std::optional<std::string> (*)(quira_kit::Host&, const Options&);
// The window's state a scene has the made-up platform report, asked before
// every frame (a real window reports its own).
using SceneViewportFn = quira_kit::ViewportState (*)(SceneContext&);

struct SceneRow {
    std::string_view name;
    SceneFn draw;
    PrepareFn prepare = nullptr;
    SceneViewportFn viewport = nullptr; // none: the state stays unknown
};

// The bench's scenes, in the order the usage lists them.
[[nodiscard]] std::span<const SceneRow> scene_table();
[[nodiscard]] const SceneRow* find_scene(std::span<const SceneRow> table, std::string_view name);

} // namespace viewbench
