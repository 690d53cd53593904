// The window buttons of the undecorated window: minimize, maximize or
// restore, and close, as a strip of three coloured discs that show their
// glyphs while the pointer is over the strip. Minimize and maximize send
// the window commands themselves; close only reports the click, and the
// caller decides how to close (after asking to save, say). The strip leaves
// its rectangle and pass number in the per-id memory, where the resize
// edges read it, so the buttons win over the corner they sit in.
//
// Beside it, the small readers of the window and pointer state that the
// title bar and the window chrome use.
#pragma once

#include <quira_kit/components/window_chrome.hpp>
#include <quira_kit/host/color.hpp>
#include <quira_kit/host/geometry.hpp>
#include <quira_kit/host/id.hpp>
#include <quira_kit/host/input_frame.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quira_kit {

class Host;
class Painter;

enum class WindowControlKind : std::uint8_t {
    Close = 0,
    Minimize = 1,
    Maximize = 2, // shown as restore while the window is maximized
};

// The buttons' names (tooltips and assistive technology), in this order:
// close, minimize, maximize, restore.
struct WindowControlLabels {
    std::string_view close;
    std::string_view minimize;
    std::string_view maximize;
    std::string_view restore;
};

// The English names by their catalog keys; the kit's catalog, once it has
// these keys, gives the names in the interface language instead.
struct WindowControlText {
    std::string_view key;
    std::string_view english;
};
inline constexpr std::array<WindowControlText, 4> window_control_texts{{
    {"window.close", "Close"},
    {"window.minimize", "Minimize"},
    {"window.maximize", "Maximize"},
    {"window.restore", "Restore"},
}};
[[nodiscard]] WindowControlLabels english_window_control_labels() noexcept;

// Geometry, in logical pixels.
inline const ImVec2 window_controls_strip{55.0f, 26.0f};
inline constexpr float window_control_first_centre = 6.5f; // from the strip's left edge
inline constexpr float window_control_pitch = 21.0f;
inline const ImVec2 window_control_hit{20.0f, 26.0f};
inline constexpr float window_control_radius = 6.5f;
inline constexpr float window_control_outline = 0.75f;
inline constexpr float window_control_focus_radius = 5.5f;
inline constexpr float window_control_focus_width = 1.5f;

// The disc colours (premultiplied).
inline constexpr Color window_close_colour = Color::opaque(255, 95, 87);
inline constexpr Color window_minimize_colour = Color::opaque(254, 188, 46);
inline constexpr Color window_maximize_colour = Color::opaque(40, 200, 64);
inline constexpr Color window_unfocused_colour = Color::opaque(85, 85, 92);
inline constexpr Color window_glyph_colour = Color::premultiplied(0, 0, 0, 145);

// A disc while the pointer button is held on it: red, green and blue times
// 0.8 plus 0.5, truncated, and alpha 204 (the disc at 80 % opacity).
[[nodiscard]] Color pressed_disc_colour(Color disc) noexcept;

// How one button was interacted with this frame.
struct WindowControlResponse {
    bool hovered = false;
    bool held = false; // the pointer button is down on it
    bool keyboard_focus = false;
};

// Draws the strip at the area's cursor (the current ImGui window) and
// returns true when close was clicked or activated in this frame. Only the
// fourth colour (the selection fill) is used, for the keyboard-focus ring.
// The strip's rectangle is declared as a normal hit region of the window,
// above the regions declared before it, so a press on a button reaches the
// frame whatever the window's state.
bool show_window_controls(Host& host, const StyleColors& colours, bool maximized, bool focused,
                          const WindowControlLabels& labels);

// Paints one button into its hit rectangle.
void paint_window_control(const Painter& painter, const StyleColors& colours, const Rect& hit,
                          WindowControlKind kind, bool maximized, bool focused, bool strip_hovered,
                          const WindowControlResponse& response);

// The id a button interacts under: "velmor-window-control" with its kind.
[[nodiscard]] Id window_control_id(WindowControlKind kind);

// The strip's record under "velmor-window-controls-rect": the pass that
// drew it and the rectangle around the three hit rectangles.
struct WindowControlsRect {
    std::uint64_t pass = 0;
    Rect rect;
};

// The readers. A state the platform has not reported reads as false.
struct WindowStateFlags {
    bool maximized = false;
    bool fullscreen = false;
};
struct WindowPointerState {
    std::optional<ImVec2> position;
    bool maximized = false;
    bool fullscreen = false;
    bool primary_pressed = false; // a primary press happened this frame
};
[[nodiscard]] WindowStateFlags window_state_flags(Host& host);
[[nodiscard]] WindowPointerState window_pointer_state(Host& host);
[[nodiscard]] bool pointer_button_down(Host& host, PointerButton button);
// The strip's last record; none before any strip was drawn.
[[nodiscard]] std::optional<WindowControlsRect> window_controls_rect(Host& host);

} // namespace quira_kit
