// The fixed regions of the main window. The toolkit has no edge panels, so
// the workspace lays out undecorated regions itself: panels taken from the
// top or the bottom of what is left, each exactly as high as its row says
// (or as its content was, at least its least height), with its inner
// margins, its fill, rounded corners where the window's own corners are,
// and the separator line on its inner edge; the central area takes the
// rest. Each panel is registered in the widget registry under its id.
//
// How the window's height is shared: the title bar and the status bar keep
// their exact heights at the window's edges, and everything between them is
// the workspace's body. There the panels are as tall as their content (the
// progression never less than its own height), the board takes what the
// central area has left down to its floor, and a workbench taller than the
// central area scrolls inside it, so the panels, the transport among them,
// keep their place whatever the rows above the board take. A window too
// short for the regular form of the body (measured when it was last drawn)
// draws the short form: the compact panels with the kit's denser controls.
// Only a body that cannot hold the panels and the smallest scrolled central
// area scrolls as a whole between the title bar and the status bar, which
// therefore never covers a control.
#pragma once

#include <quira_kit/host/geometry.hpp>
#include <quira_kit/host/host.hpp>
#include <quira_kit/host/painter.hpp>
#include <quira_kit/host/widget_registry.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace lutmora::views {

inline constexpr std::string_view title_bar_id = "velmor-window-titlebar";
inline constexpr std::string_view status_bar_id = "lutmora-statusbar";
inline constexpr std::string_view musical_context_id = "musical-context";
inline constexpr std::string_view chord_entry_id = "chord-entry";
inline constexpr std::string_view progression_id = "progression";

inline constexpr float title_bar_height = 44.0f;
inline constexpr float status_bar_height = 29.0f;
inline constexpr float fitted_panel_min_height = 20.0f;
inline constexpr float frame_corner_radius = 10.0f;
// Below this width available to the workspace the window is compact.
inline constexpr float compact_width_limit = 1050.0f;
// The comparison may start below the chord entry only with this much height.
inline constexpr float comparison_min_height = 310.0f;

struct PanelMargin {
    float left = 0.0f;
    float right = 0.0f;
    float top = 0.0f;
    float bottom = 0.0f;
};

enum class PanelEdge : std::uint8_t { Top, Bottom };
// The kit theme's window background (slot 0) or panel surface (slot 1).
enum class PanelFill : std::uint8_t { Background, Surface };

struct EdgePanel {
    std::string_view id;
    PanelEdge edge = PanelEdge::Top;
    std::optional<float> height; // none: the content's height, at least `min_height`
    PanelMargin margin;
    PanelFill fill = PanelFill::Background;
    quira_kit::CornerRadii radii;
    float min_height = fitted_panel_min_height;
};

// The window is compact when the workspace has less than 1050 points.
[[nodiscard]] constexpr bool is_compact(float available_width) noexcept {
    return available_width < compact_width_limit;
}

// The progression panel's least height: 182 with steps (172 compact), 106
// without (128 compact); it grows to hold its content (the strip, the step
// tiles with their scroll bar, the transport) when the kit's controls take
// more than that.
[[nodiscard]] constexpr float progression_height(bool has_steps, bool compact) noexcept {
    if (has_steps) {
        return compact ? 172.0f : 182.0f;
    }
    return compact ? 128.0f : 106.0f;
}

// The panels of the window, as the workspace lays them out; the title bar's
// and the status bar's corners follow `square_corners` (maximized or
// fullscreen).
[[nodiscard]] EdgePanel title_bar_panel(bool square_corners);
[[nodiscard]] EdgePanel status_bar_panel(bool square_corners);
[[nodiscard]] EdgePanel musical_context_panel(bool compact);
[[nodiscard]] EdgePanel chord_entry_panel_region(bool compact);
// In the short form (`tight`) the progression is as tall as its content.
[[nodiscard]] EdgePanel progression_panel(bool has_steps, bool compact, bool tight = false);
inline constexpr PanelMargin central_margin{22.0f, 22.0f, 8.0f, 8.0f};

// Where the phrase fingering comparison may go, from the rectangles the
// panels occupied this frame: the window's content less 8 on the left and
// the right, down to 8 above the progression panel, from 6 below the chord
// entry panel when that leaves at least 310 points, else from 4 below the
// musical context panel.
[[nodiscard]] quira_kit::Rect comparison_area(const quira_kit::Rect& content,
                                              const quira_kit::Rect& musical_context,
                                              const quira_kit::Rect& chord_entry,
                                              const quira_kit::Rect& progression) noexcept;

// Where the Harmony in context window may go: the window's content less 8
// on the left and the right, from the top of the musical context panel
// down to 8 above the progression panel, so that the progression (its
// steps, which the placement follows, and Compare fingerings…) stays in
// reach while the window is open; down to the content's bottom when that
// leaves less than 310 points.
[[nodiscard]] quira_kit::Rect harmony_window_anchor(const quira_kit::Rect& content,
                                                    const quira_kit::Rect& musical_context,
                                                    const quira_kit::Rect& progression) noexcept;

// The body between the title bar and the status bar: its own scroll area,
// and under its id in the host's memory the height its regular form needed.
inline constexpr std::string_view workspace_body_id = "lutmora-workspace-body";
inline constexpr std::string_view central_id = "lutmora-central";

// Which form the body takes in a window whose body is `body_height` high:
// the short one when the regular form, as last measured (none: never drawn),
// needs more.
[[nodiscard]] constexpr bool short_body(float body_height,
                                        std::optional<float> regular_need) noexcept {
    return regular_need.has_value() && *regular_need > body_height + 0.5f;
}

// How the body is laid out this frame: `need` is what its panels and the
// smallest scrolled central area take; the body's content is the larger of
// that and the body, and it scrolls when `need` is larger.
struct BodyLayout {
    float content_height = 0.0f;
    bool scrolls = false;
};
[[nodiscard]] constexpr BodyLayout body_layout(float body_height, float need) noexcept {
    const float height = body_height > 0.0f ? body_height : 0.0f;
    return need > height + 0.5f ? BodyLayout{need, true} : BodyLayout{height, false};
}

// Registers what the workspace draws itself under its id, enabled as the
// area it is drawn in.
void register_workspace_widget(quira_kit::Host& host, std::string_view id,
                               quira_kit::WidgetKind kind, const quira_kit::Rect& rect,
                               std::string_view label = {}, ImGuiID imgui_id = 0);

// What is left of the window while the panels are taken from its edges.
class PanelLayout {
public:
    explicit PanelLayout(const quira_kit::Rect& content) : free_(content) {}

    // Takes the panel from its edge of what is left, paints its fill and
    // separator, runs `content` inside its margins (the cursor at the top
    // left, the content region limited to the margins) and registers it.
    // Returns the rectangle the panel occupied. A panel that fits its
    // content keeps the height the content had and, when that changed,
    // asks for the frame to be laid out once more.
    quira_kit::Rect panel(quira_kit::Host& host, const EdgePanel& panel,
                          const std::function<void()>& content);

    // The height `panel` takes this frame (what is left permitting): its
    // exact height, or its content's of the last frame within its margins
    // and at least its least height.
    [[nodiscard]] static float height_of(quira_kit::Host& host, const EdgePanel& panel);

    // The rest of the window, with `margin` and the window background.
    quira_kit::Rect central(quira_kit::Host& host, std::string_view id, const PanelMargin& margin,
                            const std::function<void()>& content);

    [[nodiscard]] const quira_kit::Rect& free() const noexcept { return free_; }

private:
    quira_kit::Rect free_;
};

} // namespace lutmora::views
