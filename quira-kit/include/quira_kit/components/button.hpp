// The kit's push buttons: the text button every dialog footer, settings page
// and strip uses, the icon-only button, the copy button with its "Copied"
// confirmation, and the painting and geometry they share (tone colours,
// frames with a soft shadow and a top-edge highlight, content layout,
// shortcut texts). All colours are premultiplied, all lengths logical
// pixels. Widgets draw into the current ImGui window ("the area") of the
// host's frame; a disabled area (ImGui's BeginDisabled) draws them disabled
// and they never report a click there.
#pragma once

#include <quira_kit/host/color.hpp>
#include <quira_kit/host/geometry.hpp>
#include <quira_kit/host/id.hpp>
#include <quira_kit/host/input_frame.hpp>
#include <quira_kit/host/painter.hpp>
#include <quira_kit/icons/icon.hpp>
#include <quira_kit/theme/theme.hpp>

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quira_kit {

class Host;
struct DialogTexts;

// The colour rule of a button. The values are stored bytes.
enum class ButtonTone : std::uint8_t {
    Primary = 0,     // accent fill, on-accent text
    Secondary = 1,   // quiet raised fill
    Ghost = 2,       // no fill until hovered
    Danger = 3,      // surface tinted with the danger colour, danger text
    DangerSolid = 4, // solid red fill, white text
};

struct ToneColours {
    Color fill;
    Color hover_fill;
    Color foreground;
    std::optional<Color> border; // never set by the tone rule itself
};

// The one colour rule of text and icon buttons.
[[nodiscard]] ToneColours tone_colours(const Theme& theme, ButtonTone tone, bool selected) noexcept;

enum class ButtonSize : std::uint8_t { Medium = 0, Small = 1, Large = 2, ExtraLarge = 3 };

struct ButtonSizeValues {
    float padding = 0.0f;
    float font_size = 0.0f;
    float height = 0.0f;
    float icon_size = 0.0f;
    float radius = 0.0f;
};

// A size's values; Medium takes Large's under roomy controls.
[[nodiscard]] ButtonSizeValues button_size_values(ButtonSize size, bool comfortable) noexcept;

// The small coloured dot before a button's content.
enum class DotTone : std::uint8_t { Neutral = 0, Accent = 1, Success = 2, Warning = 3, Danger = 4 };

// A keyboard shortcut: the modifiers held and the key.
struct Shortcut {
    Modifiers modifiers;
    SDL_Keycode key = SDLK_UNKNOWN;
};

// The shortcut as "Ctrl+Shift+S": the modifiers in the order Ctrl, Shift,
// Alt, Super, then the key's name. The command modifier is Ctrl here.
[[nodiscard]] std::string format_shortcut(const Shortcut& shortcut);
// What a button or menu item shows for a shortcut: the formatted text with
// an arrow key's name at its end replaced by its arrow ("Ctrl+↑").
[[nodiscard]] std::string shortcut_text(const Shortcut& shortcut);

// The horizontal geometry of a text button.
struct ButtonMetrics {
    float mark_slot = 0.0f;
    float leading_slot = 0.0f;
    float trailing_slot = 0.0f;
    float badge_slot = 0.0f;
    float left_padding = 0.0f;
    float content_width = 0.0f;
    float total_width = 0.0f;
};

struct ButtonParts {
    bool text = false;
    bool mark = false; // the status dot
    bool leading_icon = false;
    bool trailing_icon = false;
    bool badge = false; // the shortcut text, at the right
    bool fill_width = false;
};

// `available_width` is the area's (not a number when it has none).
[[nodiscard]] ButtonMetrics button_metrics(const ButtonParts& parts, float available_width,
                                           float text_width, float badge_width, float icon_size,
                                           float padding, float min_width, float height) noexcept;

// What a kit button reports for one frame.
struct ButtonResponse {
    Rect rect;
    ImGuiID id = 0;
    bool visible = false;
    bool hovered = false;
    bool held = false;    // the pointer button is down on it
    bool focused = false; // keyboard focus, shown
    bool clicked = false; // a primary click or a keyboard activation
    bool changed = false; // the widget changed the value it is bound to
    bool enabled = true;  // the widget could be used (its area was enabled)
};

// Allocates `size` at the area's cursor with click sensing and keyboard
// focus under `id`; every clickable kit widget takes its response here.
// Enter and Space activate a focused one like a click.
ButtonResponse interact(Host& host, ImVec2 size, ImGuiID id);
// The same over `rect`, already laid out (nothing is allocated).
ButtonResponse interact_at(Host& host, const Rect& rect, ImGuiID id);
// The toolkit id of a widget: its widget id, else `fallback`, else
// `anonymous`, hashed in the area's id scope.
[[nodiscard]] ImGuiID item_id(std::string_view widget_id, std::string_view fallback,
                              std::string_view anonymous = "quira-button");
// Whether the item `id` of the area being drawn has the keyboard focus, shown.
[[nodiscard]] bool keyboard_focus(const ImGuiContext& g, ImGuiID id);
// The widget's painter: the area's, its records owned by `widget_id`.
[[nodiscard]] Painter area_painter(Host& host, std::string_view widget_id);

// The text button, described anew every frame.
struct Button {
    std::string_view text;
    ButtonTone tone = ButtonTone::Secondary;
    ButtonSize size = ButtonSize::Medium;
    IconKind leading_icon = IconKind::NoIcon;
    IconKind trailing_icon = IconKind::NoIcon;
    std::optional<DotTone> status_dot;
    std::optional<Shortcut> shortcut;
    float min_width = 0.0f;
    bool fill_width = false;
    bool selected = false;
    // The widget id the registry and paint records know it by; empty: none.
    std::string_view widget_id;

    // Shows the button at the area's cursor.
    ButtonResponse ui(Host& host) const;
    // The size `ui` allocates in the current area, for layouts that place
    // a button before drawing it (right-aligned rows).
    [[nodiscard]] ImVec2 size_in_area(Host& host) const;
    // The width `ui` would allocate at the area's cursor now.
    [[nodiscard]] float width(Host& host) const;
    // The same inside the area made disabled for this one widget when
    // `enabled` is false: drawn, never clicked.
    ButtonResponse add_enabled(Host& host, bool enabled) const;

private:
    [[nodiscard]] ImVec2 size_in(Host& host, const Theme& theme) const;
};

// How a button looks in one frame, apart from the toolkit's interaction.
struct ButtonLook {
    bool enabled = true;
    float hover = 0.0f; // the hover transition, 0..1
    bool pressed = false;
    bool focused = false;
};

// Paints a button into `rect` as `look` says: frame, content, focus
// outline. `Button::ui` paints through it; the view bench shows states with
// it.
void paint_button(const Painter& painter, const Rect& rect, const Button& button,
                  const Theme& theme, const ButtonLook& look);

// The frame: nothing for a transparent fill; disabled, the fill alone;
// else shadow (not for Ghost and Danger), fill and top highlight.
void paint_button_frame(const Painter& painter, const Rect& rect, float radius, Color fill,
                        const Theme& theme, ButtonTone tone, bool enabled);

// A soft shadow (the style's shadow record) of a rounded rectangle, as layered rounded rectangles
// growing over the blur width. `covered`: the caller fills `rect` (with `radius`) opaquely right
// after, in the same clip, so the layers leave out what that fill hides (the same frame, with a
// fraction of the fill work under a large surface).
void paint_soft_shadow(const Painter& painter, const Rect& rect, float radius, const Shadow& shadow,
                       bool covered = false);
// The thin light line along the top edge of raised surfaces.
void paint_edge_highlight(const Painter& painter, const Rect& rect, CornerRadii radii,
                          Color colour);
// Nothing for a rectangle 0.5 pixel wide or high or less.
void fill_rounded_rect(const Painter& painter, const Rect& rect, CornerRadii radii, Color colour);

// The font and measured size of one line of text in a family at a size.
struct TextRun {
    const ImFont* font = nullptr;
    float size = 0.0f;
    ImVec2 extent{0.0f, 0.0f};
};
enum class TextFace : std::uint8_t { Proportional, Button, Monospace };
[[nodiscard]] TextRun measure_text(Host& host, TextFace face, float size, std::string_view text);

// The longest start of `text` (cut between code points) that fits
// `max_width` with "…" after it, measured in `run`'s font and size; the
// text itself when it fits.
[[nodiscard]] std::string fit_with_ellipsis(const TextRun& run, std::string_view text,
                                            float max_width);

// One line placed by `anchor` (0..1 on each axis: 0,0 top-left, 0.5,0.5
// centre) at (x, y); returns the rectangle it occupies.
Rect paint_text_at(const Painter& painter, ImVec2 anchor, std::string_view text, const TextRun& run,
                   float x, float y, Color colour);

// The icon-only button.
struct IconButton {
    std::string_view tooltip;
    IconKind icon = IconKind::NoIcon;
    std::uint8_t badge = 5; // 0 muted, 1 accent, 2 success, 3 warning, 4 danger, 5 none
    ButtonTone tone = ButtonTone::Ghost;
    std::uint8_t size = 0; // 0..4
    bool selected = false;
    std::string_view widget_id;

    ButtonResponse ui(Host& host) const;
};

struct IconButtonBox {
    ImVec2 box;
    float icon_side = 0.0f;
};
[[nodiscard]] IconButtonBox icon_button_box(std::uint8_t size, bool comfortable) noexcept;

void paint_icon_button(const Painter& painter, const Rect& rect, const IconButton& button,
                       const Theme& theme, const ButtonLook& look);

// The close button of a dialog: nothing and false when `show` is false.
bool dialog_close_button(Host& host, bool show, std::string_view tooltip);

// Once a focused widget was activated this frame, its Enter and Space
// presses leave the input, so no widget drawn after it sees them.
void consume_activation_keys(Host& host, const ButtonResponse& response);

// A callout's action: Secondary, Small; Danger for the error tone (4).
ButtonResponse callout_action_button(Host& host, std::string_view text, float min_width,
                                     std::uint8_t callout_tone, std::string_view widget_id = {});

// Runs `content` in a 30 x 30 child region 10 pixels inside `rect`'s
// top-right corner.
template <typename Content>
auto corner_button_slot(Host& host, const Rect& rect, Content&& content);
// The region itself.
[[nodiscard]] Rect corner_button_rect(const Rect& rect) noexcept;
void begin_corner_region(Host& host, const Rect& region);
void end_corner_region(Host& host);

template <typename Content>
auto corner_button_slot(Host& host, const Rect& rect, Content&& content) {
    begin_corner_region(host, corner_button_rect(rect));
    struct End {
        Host& host;
        ~End() { end_corner_region(host); }
    } end{host};
    return content();
}

// Keeps the first value and each later one 0.05 or more from the last kept
// (a difference that is not a number keeps it), in place.
void dedup_close_values(std::vector<float>& values);

// The copy button: the label with the copy icon, or "Copied" with the check
// icon for 1.8 s after a click, which puts `to_copy` on the clipboard.
// True in the frame of the click.
bool copy_button(Host& host, Id id, const DialogTexts& texts, std::string_view label,
                 std::string_view to_copy);
// The width the copy button takes now (its label changes while "Copied"
// shows).
[[nodiscard]] float copy_button_width(Host& host, Id id, const DialogTexts& texts,
                                      std::string_view label);

// Shows `text` as the hovered item `id`'s tooltip once it has been hovered
// for the style's tooltip delay, asking for the frame in which it will show.
void show_tooltip_after_delay(Host& host, ImGuiID id, std::string_view text);
// Whether the item `id` (enabled or not) has been hovered for the style's
// tooltip delay; while it is hovered but not yet that long, asks for the
// frame in which it will be.
[[nodiscard]] bool hovered_past_tooltip_delay(Host& host, ImGuiID id);

// Whether the area (the current ImGui scope) is enabled.
[[nodiscard]] bool area_enabled(Host& host) noexcept;

} // namespace quira_kit
