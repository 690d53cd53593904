// The bench's command line.
#pragma once

#include "steps.hpp"

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace viewbench {

enum class ThemeChoice : std::uint8_t { Dark, Light };

struct Probe {
    int x = 0;
    int y = 0;
    friend bool operator==(const Probe&, const Probe&) = default;
};

// Where the dump goes: standard output when no path is given.
struct DumpTarget {
    std::optional<std::string> path;
};

struct Options {
    bool help = false;
    std::string scene;
    // --app: the program itself (App::start, then App::update every frame
    // in real time) instead of a scene, on --project's file when given.
    bool app = false;
    std::optional<std::string> project;
    int width = 800;
    int height = 600;
    ThemeChoice theme = ThemeChoice::Dark;
    std::string language = "en";
    std::vector<std::pair<std::string, std::string>> settings; // --set, in order
    bool window = false;
    std::optional<std::string> screenshot;
    std::vector<Probe> probes;
    bool paint = false;
    std::optional<DumpTarget> dump;
    std::vector<Step> steps;
};

inline constexpr int min_side = 16;
inline constexpr int max_side = 8192;

// The arguments after the program's name. The error is one line naming what
// is wrong.
[[nodiscard]] std::expected<Options, std::string>
parse_options(std::span<const std::string_view> arguments);

// The usage text, listing the scenes by name.
[[nodiscard]] std::string usage_text(std::span<const std::string_view> scene_names);

} // namespace viewbench
