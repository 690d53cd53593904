// The kit's colour theme: fourteen colours with fixed roles and three
// flags, read by every kit widget and view, and turned once a frame into the
// toolkit's style.
//
// The workspace hands `Theme::install` the application's palette each frame;
// the style is rebuilt only when the theme, the toolkit's mode or the style
// object in force changed (the style handle's identity, not its contents).
// Widgets ask `Theme::current` (the window's) or `Theme::for_ui` (one
// scope's), which bring the remembered theme into line with whatever other
// code changed in the toolkit's style since (an animation time set to 0
// means reduced motion; a new selection fill a new accent).
#pragma once

#include <quira_kit/host/color.hpp>
#include <quira_kit/theme/visuals.hpp>

#include <imgui.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

struct ImGuiWindow;

namespace quira_kit {

class Host;

struct Theme {
    Color canvas;      // window and panel background
    Color surface;     // cards, inactive controls
    Color raised;      // windows, popups, text fields
    Color text;        // body text
    Color text_muted;  // secondary text
    Color border;      // borders and separators
    Color accent;      // accent fill, selection
    Color accent_text; // accent-coloured text, links, the info tone
    Color on_accent;   // text and strokes on the accent fill
    Color accent_soft; // accent washed into the surface: pressed and open controls
    Color hover;       // hover fill
    Color danger;
    Color success;
    Color warning;
    bool reduced_motion = false; // every kit animation jumps to its end
    bool dark = false;
    bool comfortable = false; // roomy controls: interactive height 28 rather than 24

    [[nodiscard]] static Theme dark_palette();
    [[nodiscard]] static Theme light_palette();

    // The theme read back from a toolkit style.
    [[nodiscard]] static Theme from_visuals(const ToolkitStyle& style);
    // A remembered theme brought up to date with what changed between the
    // style it was remembered with and the style now in force.
    [[nodiscard]] static Theme sync_visuals(const Theme& stored, const ToolkitStyle& stored_style,
                                            const ToolkitStyle& current_style);
    // Writes the theme into a copy of the toolkit's style.
    static void apply_to_style(const Theme& theme, ToolkitStyle& style);

    // Makes the theme the window's style (a comparison and nothing more when
    // nothing changed since the last install).
    static void install(Host& host, const Theme& theme);
    // The window's theme now.
    [[nodiscard]] static Theme current(Host& host);
    // The theme in force for one UI scope (an ImGui window): a scoped
    // override found on the scope or its parents first, else `current`.
    // A null scope is the window's theme.
    [[nodiscard]] static Theme for_ui(Host& host, const ImGuiWindow* scope);

    friend bool operator==(const Theme&, const Theme&) = default;
};

// The slots in their fixed order, by name, for tables and reports.
struct ThemeSlot {
    std::string_view name;
    Color Theme::*colour;
};
inline constexpr std::array<ThemeSlot, 14> theme_slots{{
    {"canvas", &Theme::canvas},
    {"surface", &Theme::surface},
    {"raised", &Theme::raised},
    {"text", &Theme::text},
    {"text_muted", &Theme::text_muted},
    {"border", &Theme::border},
    {"accent", &Theme::accent},
    {"accent_text", &Theme::accent_text},
    {"on_accent", &Theme::on_accent},
    {"accent_soft", &Theme::accent_soft},
    {"hover", &Theme::hover},
    {"danger", &Theme::danger},
    {"success", &Theme::success},
    {"warning", &Theme::warning},
}};

// What `install` remembers under "quira-theme" (temporary memory): the
// style it produced and the theme it produced it from. A scoped override
// carries the same pair.
struct RememberedTheme {
    StyleHandle style;
    Theme theme;
};

// How much accent each palette washes into its surface for `accent_soft`.
inline constexpr float accent_soft_dark = 0.14f;
inline constexpr float accent_soft_light = 0.08f;

// Sets the toolkit's theme preference to dark or light, first copying the
// rendering options of the style in force into both modes' styles (each
// replaced only where they differ).
void select_theme_mode(Host& host, bool dark);

// A theme override for one UI scope (an ImGui window, by its id) and the
// scopes inside it, for as long as the object lives. Nothing in the kit
// attaches one yet; a part that draws its contents under another theme
// would.
class ScopedTheme {
public:
    ScopedTheme(Host& host, ImGuiID scope, const Theme& theme);
    ~ScopedTheme();
    ScopedTheme(const ScopedTheme&) = delete;
    ScopedTheme& operator=(const ScopedTheme&) = delete;

private:
    Host& host_;
    ImGuiID scope_;
    std::optional<RememberedTheme> previous_; // an override this one hides
};

} // namespace quira_kit
