// The toolkit's visual style, as the kit's theme reads and writes it.
//
// ImGui 1.86's `ImGuiStyle` is a flat list of colours and sizes; the theme
// needs more than that (weak text, hyperlinks, error and warning tones,
// five widget states with fills and strokes, shadows, scroll-bar and motion
// settings, a dark flag). `ToolkitStyle` is that richer record. The host
// keeps one style for dark mode and one for light mode, each behind a
// shared handle, and a preference that picks the style in force; whenever
// the style in force changes it is written onto ImGui's own style
// (`write_imgui_style`), so ImGui's widgets draw in the same colours.
//
// A handle's identity is what tells the theme that a style was replaced:
// replacing a style always installs a new handle, never edits one in place.
#pragma once

#include <quira_kit/host/color.hpp>

#include <imgui.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace quira_kit {

class Host;

struct Stroke {
    float width = 0.0f;
    Color colour;
    friend bool operator==(const Stroke&, const Stroke&) = default;
};

// A soft shadow under a rounded rectangle: moved by `offset`, grown by
// `spread`, blurred over `blur`.
struct Shadow {
    ImVec2 offset{0.0f, 0.0f};
    float blur = 0.0f;
    float spread = 0.0f;
    Color colour;
    friend bool operator==(const Shadow& a, const Shadow& b) noexcept {
        return a.offset.x == b.offset.x && a.offset.y == b.offset.y && a.blur == b.blur &&
               a.spread == b.spread && a.colour == b.colour;
    }
};

// How one state of an interactive widget looks.
struct WidgetVisuals {
    Color bg_fill;      // frames of fields and sliders
    Color weak_bg_fill; // buttons
    Stroke bg_stroke;   // outlines (and separators for non-interactive widgets)
    Stroke fg_stroke;   // text and glyphs
    float corner_radius = 0.0f;
    float expansion = 0.0f; // how far the frame grows beyond the widget's rectangle
    friend bool operator==(const WidgetVisuals&, const WidgetVisuals&) = default;
};

struct WidgetStates {
    WidgetVisuals noninteractive;
    WidgetVisuals inactive;
    WidgetVisuals hovered;
    WidgetVisuals active; // pressed
    WidgetVisuals open;   // a menu or combo that is open
    friend bool operator==(const WidgetStates&, const WidgetStates&) = default;
};

struct TextCursorStyle {
    Stroke stroke;
    bool blink = true;
    float on_duration_s = 0.8f;
    float off_duration_s = 0.4f;
    friend bool operator==(const TextCursorStyle&, const TextCursorStyle&) = default;
};

enum class HandleShape : std::uint8_t { Rect, Circle };

// How shapes and glyph edges become pixels: ImGui's anti-aliasing switches
// and tessellation tolerances. These survive every rebuild of the visuals.
struct RenderingOptions {
    bool anti_aliased_lines = true;
    bool anti_aliased_lines_use_tex = true;
    bool anti_aliased_fill = true;
    float curve_tessellation_tol = 1.25f;
    float circle_tessellation_max_error = 0.30f;
    friend bool operator==(const RenderingOptions&, const RenderingOptions&) = default;
};

struct ToolkitVisuals {
    bool dark_mode = true;
    std::optional<Color> override_text_color; // else the non-interactive foreground stroke
    std::optional<Color> weak_text_color;     // else the text colour scaled by weak_text_alpha
    float weak_text_alpha = 0.5f;
    Color hyperlink_color;
    Color faint_bg_color; // striped rows, subtle surfaces
    Color extreme_bg_color;
    Color code_bg_color;
    Color warn_fg_color;
    Color error_fg_color;
    Color panel_fill;
    Color window_fill; // popups, menus and floating windows
    Stroke window_stroke;
    float window_corner_radius = 0.0f;
    Shadow window_shadow;
    float menu_corner_radius = 0.0f;
    Shadow popup_shadow;
    Color selection_fill;
    Stroke selection_stroke;
    std::optional<Color> text_edit_bg_color; // else the extreme background
    TextCursorStyle text_cursor;
    WidgetStates widgets;
    float resize_corner_size = 12.0f;
    float disabled_alpha = 0.6f;
    bool slider_trailing_fill = false;
    HandleShape handle_shape = HandleShape::Rect;
    RenderingOptions rendering;

    // The text colour: the override when set, else the non-interactive
    // foreground stroke's colour.
    [[nodiscard]] Color text_color() const noexcept;
    // The weak text colour: the explicit one when set, else the text colour
    // with every channel scaled by the weak-text alpha.
    [[nodiscard]] Color weak_text() const noexcept;

    friend bool operator==(const ToolkitVisuals&, const ToolkitVisuals&) = default;
};

struct Margin {
    float left = 0.0f;
    float right = 0.0f;
    float top = 0.0f;
    float bottom = 0.0f;
    friend bool operator==(const Margin&, const Margin&) = default;
};

struct ScrollBars {
    bool floating = false; // drawn over the content, thin until hovered
    float bar_width = 14.0f;
    float handle_min_length = 10.0f;
    float bar_inner_margin = 0.0f;
    float bar_outer_margin = 0.0f;
    float floating_width = 2.0f;
    float floating_allocated_width = 0.0f;
    bool high_contrast = false;
    float dormant_background_opacity = 1.0f;
    float active_background_opacity = 1.0f;
    float interact_background_opacity = 1.0f;
    float dormant_handle_opacity = 1.0f;
    float active_handle_opacity = 1.0f;
    float interact_handle_opacity = 1.0f;
    friend bool operator==(const ScrollBars&, const ScrollBars&) = default;
};

struct Spacing {
    ImVec2 item_spacing{8.0f, 4.0f};
    ImVec2 button_padding{4.0f, 3.0f};
    // Width and height of a standard control; the height is what "roomy"
    // controls raise to 28.
    ImVec2 interact_size{40.0f, 19.0f};
    float icon_width = 14.0f;
    float icon_width_inner = 8.0f;
    float icon_spacing = 4.0f;
    Margin menu_margin{8.0f, 8.0f, 8.0f, 8.0f};
    float slider_rail_height = 8.0f;
    ScrollBars scroll;
    friend bool operator==(const Spacing& a, const Spacing& b) noexcept;
};

struct Interaction {
    float tooltip_delay_s = 0.0f; // hover time before a tooltip shows
    float tooltip_width = 320.0f; // where a hover text wraps
    friend bool operator==(const Interaction&, const Interaction&) = default;
};

struct ScrollAnimation {
    float points_per_second = 0.0f; // infinite: scrolling jumps
    float min_duration_s = 0.0f;
    float max_duration_s = 0.0f;
    friend bool operator==(const ScrollAnimation&, const ScrollAnimation&) = default;
};

struct ToolkitStyle {
    ToolkitVisuals visuals;
    Spacing spacing;
    Interaction interaction;
    float animation_time_s = 1.0f / 12.0f; // 0: motion is off
    ScrollAnimation scroll_animation;
    friend bool operator==(const ToolkitStyle&, const ToolkitStyle&) = default;
};

using StyleHandle = std::shared_ptr<const ToolkitStyle>;

// The toolkit's own look for a mode: ImGui's dark or light palette, its
// default sizes, no shadows, tooltips at once, scrolling that jumps.
[[nodiscard]] ToolkitStyle default_style(bool dark);
[[nodiscard]] ToolkitVisuals default_visuals(bool dark);

// The host's two styles and its theme preference. Created with the two
// default styles and the dark preference, as ImGui starts dark.
class ToolkitStyles {
public:
    ToolkitStyles();

    [[nodiscard]] bool prefers_dark() const noexcept { return prefers_dark_; }
    // The style in force: the dark or the light one, by the preference.
    [[nodiscard]] const StyleHandle& current() const noexcept {
        return prefers_dark_ ? dark_ : light_;
    }
    [[nodiscard]] const StyleHandle& style_for(bool dark) const noexcept {
        return dark ? dark_ : light_;
    }

private:
    friend void set_toolkit_style(Host& host, bool dark, StyleHandle style);
    friend void set_theme_preference(Host& host, bool dark);
    StyleHandle dark_;
    StyleHandle light_;
    bool prefers_dark_ = true;
};

// The styles of `host` (made with the defaults on first use).
[[nodiscard]] const ToolkitStyles& toolkit_styles(Host& host);
// The style in force in `host`.
[[nodiscard]] StyleHandle current_style(Host& host);
// Replaces the style of one mode; when that is the mode in force, ImGui's
// style is rewritten from it.
void set_toolkit_style(Host& host, bool dark, StyleHandle style);
// Picks the mode in force; ImGui's style is rewritten when the mode changes.
void set_theme_preference(Host& host, bool dark);

// Writes a toolkit style onto ImGui's: its colours (`ImGuiCol_*`, in
// straight alpha) and the sizes ImGui knows (rounding, borders, padding,
// spacing, scroll bars, disabled alpha, anti-aliasing). ImGui has no
// control height, so the frame padding grows until a line of `font_size`
// pixels fills the interactive height.
void write_imgui_style(const ToolkitStyle& style, ImGuiStyle& imgui, float font_size);

} // namespace quira_kit
