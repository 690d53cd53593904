// The window buttons and the readers of the window and pointer state.
#include <quira_kit/components/window_controls.hpp>

#include <quira_kit/animation/kit_entries.hpp>
#include <quira_kit/components/button.hpp>
#include <quira_kit/host/host.hpp>
#include <quira_kit/theme/visuals.hpp>

#include <imgui_internal.h>

#include <cmath>
#include <limits>
#include <string>

namespace quira_kit {
namespace {

// Left to right.
constexpr std::array<WindowControlKind, 3> strip_order{
    WindowControlKind::Minimize, WindowControlKind::Maximize, WindowControlKind::Close};

// Offsets from a disc's centre, x to the right and y downward.
struct Offset {
    float x;
    float y;
};
// One straight stroke between two offsets. Close and minimize are built from these, while maximize
// and restore use filled triangles.
struct Glyph {
    Offset from;
    Offset to;
    float width;
};
// The two diagonals of a square with side 4.5, crossing at the disc's centre.
constexpr std::array<Glyph, 2> close_glyph{{
    {{-2.25f, -2.25f}, {2.25f, 2.25f}, 1.1f},
    {{-2.25f, 2.25f}, {2.25f, -2.25f}, 1.1f},
}};
constexpr Glyph minimize_glyph{{-2.65f, 0.0f}, {2.65f, 0.0f}, 1.2f};
// Arrowheads in the upper-left and lower-right corners: pointing outward to
// maximize, inward (right angles next to the centre) to restore. Clockwise,
// as ImGui's anti-aliased fill expects.
using Triangle = std::array<Offset, 3>;
constexpr std::array<Triangle, 2> maximize_glyph{{
    {{{-2.45f, -0.55f}, {-2.45f, -2.45f}, {-0.55f, -2.45f}}},
    {{{2.45f, 0.55f}, {2.45f, 2.45f}, {0.55f, 2.45f}}},
}};
constexpr std::array<Triangle, 2> restore_glyph{{
    {{{-0.55f, -2.45f}, {-0.55f, -0.55f}, {-2.45f, -0.55f}}},
    {{{0.55f, 2.45f}, {0.55f, 0.55f}, {2.45f, 0.55f}}},
}};

ImVec2 at(ImVec2 centre, Offset offset) {
    return ImVec2(centre.x + offset.x, centre.y + offset.y);
}

Color disc_colour(WindowControlKind kind) {
    switch (kind) {
    case WindowControlKind::Close:
        return window_close_colour;
    case WindowControlKind::Minimize:
        return window_minimize_colour;
    case WindowControlKind::Maximize:
        return window_maximize_colour;
    }
    // Reached only by a value outside the enumerators.
    return window_unfocused_colour;
}

// The same string names the button in the widget registry and owns its painting, so both can be
// found under one name.
std::string_view widget_id(WindowControlKind kind) {
    switch (kind) {
    case WindowControlKind::Close:
        return "window-control-close";
    case WindowControlKind::Minimize:
        return "window-control-minimize";
    case WindowControlKind::Maximize:
        return "window-control-maximize";
    }
    return {};
}

std::string_view label_of(WindowControlKind kind, bool maximized,
                          const WindowControlLabels& labels) {
    switch (kind) {
    case WindowControlKind::Close:
        return labels.close;
    case WindowControlKind::Minimize:
        return labels.minimize;
    case WindowControlKind::Maximize:
        // The label names what a click will do, in step with the glyph and with the command sent:
        // a maximized window offers to restore.
        return maximized ? labels.restore : labels.maximize;
    }
    return {};
}

void paint_glyph(const Painter& painter, ImVec2 centre, WindowControlKind kind, bool maximized) {
    switch (kind) {
    case WindowControlKind::Close:
        for (const Glyph& stroke : close_glyph) {
            painter.line(at(centre, stroke.from), at(centre, stroke.to), stroke.width,
                         window_glyph_colour);
        }
        return;
    case WindowControlKind::Minimize:
        painter.line(at(centre, minimize_glyph.from), at(centre, minimize_glyph.to),
                     minimize_glyph.width, window_glyph_colour);
        return;
    case WindowControlKind::Maximize:
        // The glyph follows the same rule as the label and shows the coming action, not the
        // present state.
        for (const Triangle& triangle : maximized ? restore_glyph : maximize_glyph) {
            const std::array<ImVec2, 3> points{at(centre, triangle[0]), at(centre, triangle[1]),
                                               at(centre, triangle[2])};
            painter.fill_convex(points, window_glyph_colour);
        }
        return;
    }
}

// A side that is not a number yet takes the new value.
Rect grown(const Rect& rect, const Rect& part) {
    // When one operand is NaN, std::fmin and std::fmax return the other one, whichever side it is
    // on. With std::min the result would depend on the order of the arguments.
    return Rect{ImVec2(std::fmin(rect.min.x, part.min.x), std::fmin(rect.min.y, part.min.y)),
                ImVec2(std::fmax(rect.max.x, part.max.x), std::fmax(rect.max.y, part.max.y))};
}

} // namespace

WindowControlLabels english_window_control_labels() noexcept {
    // The labels are filled by position, so the order of window_control_texts has to match the
    // order of the fields in WindowControlLabels.
    return WindowControlLabels{window_control_texts[0].english, window_control_texts[1].english,
                               window_control_texts[2].english, window_control_texts[3].english};
}

// Scales each colour channel to 80 percent; adding 0.5 before the cast rounds to the nearest
// value, so 101 gives 81.3 and becomes 81. The alpha is set to 204, which is 80 percent of 255,
// whatever alpha the disc had.
Color pressed_disc_colour(Color disc) noexcept {
    const auto one = [](std::uint8_t c) {
        const float value = static_cast<float>(c) * 0.8f + 0.5f;
        return static_cast<std::uint8_t>(value >= 255.0f ? 255.0f : value);
    };
    return Color{one(disc.r), one(disc.g), one(disc.b), 204};
}

// The id depends on the kind alone and not on ImGui's id stack, so it stays the same wherever the
// strip is drawn. Two strips in one frame would share their ids.
Id window_control_id(WindowControlKind kind) {
    return Id::of("velmor-window-control").with(static_cast<int>(kind));
}

// Reserves the strip as one item and then places the buttons over it at fixed distances. Minimize
// and Maximize send their commands from here, but Close is only reported through the return value,
// so the caller decides whether the window really closes.
bool show_window_controls(Host& host, const StyleColors& colours, bool maximized, bool focused,
                          const WindowControlLabels& labels) {
    ImGuiContext& g = *host.context();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const Rect strip = Rect::from_size(window->DC.CursorPos, window_controls_strip);
    ImGui::ItemSize(window_controls_strip);
    ImGui::ItemAdd(ImRect(strip.min, strip.max), 0);
    // This must be asked before the buttons are added, because IsItemHovered refers to the last
    // item. The flag keeps the strip hovered while one of its buttons is held down.
    const bool strip_hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    const float y = strip.centre().y;

    constexpr float inf = std::numeric_limits<float>::infinity();
    // An inside-out rectangle as the start: the first call of grown replaces all four sides with
    // those of the first button.
    Rect enclosing{ImVec2(inf, inf), ImVec2(-inf, -inf)};
    bool close_clicked = false;
    for (std::size_t i = 0; i < strip_order.size(); ++i) {
        const WindowControlKind kind = strip_order[i];
        // The first centre lies at window_control_first_centre from the strip's left edge, the
        // third at that offset plus twice the pitch.
        const ImVec2 centre(strip.min.x + window_control_pitch * static_cast<float>(i) +
                                window_control_first_centre,
                            y);
        const ImVec2 half(window_control_hit.x * 0.5f, window_control_hit.y * 0.5f);
        const Rect hit{ImVec2(centre.x - half.x, centre.y - half.y),
                       ImVec2(centre.x + half.x, centre.y + half.y)};
        enclosing = grown(enclosing, hit);
        const std::string_view label = label_of(kind, maximized, labels);

        const ImGuiID id = window_control_id(kind).value();
        const ImRect box(hit.min, hit.max);
        // The visibility governs painting only; the button's behaviour and its registration run
        // either way.
        const bool visible = ImGui::ItemAdd(box, id);
        WindowControlResponse response;
        const bool activated = ImGui::ButtonBehavior(box, id, &response.hovered, &response.held);
        // NavId can stay on a button while ImGui hides the highlight, for instance after mouse
        // use, so the id alone is not enough to show a focus ring.
        response.keyboard_focus = g.NavId == id && !g.NavDisableHighlight && g.NavWindow == window;

        WidgetInfo widget;
        widget.id = std::string(widget_id(kind));
        widget.kind = WidgetKind::Button;
        widget.label = std::string(label);
        widget.rect = hit;
        widget.imgui_id = id;
        host.widgets().add(std::move(widget));

        if (visible) {
            paint_window_control(host.painter().owned_by(std::string(widget_id(kind))), colours,
                                 hit, kind, maximized, focused, strip_hovered, response);
        }
        if (activated) {
            switch (kind) {
            case WindowControlKind::Close:
                close_clicked = true;
                break;
            case WindowControlKind::Minimize:
                host.viewport().send(viewport_command::Minimize{});
                break;
            case WindowControlKind::Maximize:
                // The command is the opposite of the flag the caller passed in, not of the
                // viewport's own state. An outdated flag would ask for the state the window
                // already has.
                host.viewport().send(viewport_command::SetMaximized{!maximized});
                break;
            }
        }
        if (response.hovered) {
            show_tooltip_after_delay(host, id, label);
        }
    }
    // Stored after the loop, when the rectangle encloses all the buttons. The pass number lets
    // readers tell a strip drawn in this pass from one left over from before.
    host.memory().store(entry_id(KitEntry::WindowControlsRect),
                        WindowControlsRect{host.pass_number(), enclosing});
    // On a real window the platform answers a press before the frame sees
    // it: the buttons lie above whatever was declared under them (the title
    // bar's drag area), in every window state.
    host.viewport().declare_hit_region(HitRegion{enclosing, HitKind::Normal, {}});
    return close_clicked;
}

// The layers go from the disc through its outline and the focus ring to the glyph, which has to
// come last to stay visible on the disc.
void paint_window_control(const Painter& painter, const StyleColors& colours, const Rect& hit,
                          WindowControlKind kind, bool maximized, bool focused, bool strip_hovered,
                          const WindowControlResponse& response) {
    const ImVec2 centre = hit.centre();
    // In an unfocused window the buttons share one colour and no longer differ by kind. The
    // darkening for a held button applies to either colour.
    Color disc = focused ? disc_colour(kind) : window_unfocused_colour;
    if (response.held) {
        disc = pressed_disc_colour(disc);
    }
    painter.fill_circle(centre, window_control_radius, disc);
    painter.stroke_circle(centre, window_control_radius, window_control_outline,
                          Color::premultiplied(0, 0, 0, focused ? 36 : 24));
    if (response.keyboard_focus) {
        painter.stroke_circle(centre, window_control_focus_radius, window_control_focus_width,
                              colours.selection_fill);
    }
    // The pointer anywhere on the strip brings up the glyphs of all the buttons, while keyboard
    // focus brings up only that of the focused one.
    if (response.hovered || strip_hovered || response.keyboard_focus) {
        paint_glyph(painter, centre, kind, maximized);
    }
}

WindowStateFlags window_state_flags(Host& host) {
    const ViewportState& state = host.viewport().state();
    return WindowStateFlags{state.is_maximized(), state.is_fullscreen()};
}

// Collects the window flags, the pointer's position and the primary press, so that
// window_resize_edges decides from a single set of values. Other buttons do not count as a press
// here.
WindowPointerState window_pointer_state(Host& host) {
    const WindowStateFlags flags = window_state_flags(host);
    return WindowPointerState{host.input().pointer_position(), flags.maximized, flags.fullscreen,
                              host.input().pointer_pressed(PointerButton::Primary)};
}

bool pointer_button_down(Host& host, PointerButton button) {
    return host.input().pointer_down(button);
}

// Empty as long as the memory holds no entry. A value may come from an earlier pass, so compare
// its pass number with the host's before relying on it.
std::optional<WindowControlsRect> window_controls_rect(Host& host) {
    return host.memory().get<WindowControlsRect>(entry_id(KitEntry::WindowControlsRect));
}

} // namespace quira_kit
