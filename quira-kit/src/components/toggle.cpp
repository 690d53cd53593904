// The switch: allocation, the flip, and its painting.
#include <quira_kit/components/toggle.hpp>

#include <quira_kit/animation/transition.hpp>
#include <quira_kit/host/host.hpp>
#include <quira_kit/theme/color_mix.hpp>

#include <imgui_internal.h>

#include <cmath>
#include <string>

namespace quira_kit {
namespace {

// Runs and paints a switch with an optional label. Toggle::ui measures the label, allocates the
// clickable item, flips the value on a click, registers the widget and hands eased values to
// paint_toggle, which keeps no state. The flip comes before the registration and the animation, so
// both work with the new value in the same pass.
constexpr float track_left = 3.0f;
constexpr float track_width = 32.0f;
constexpr float track_half_height = 9.0f;
// Knob centres, measured from the item's left edge. With radius 7 the knob spans 5 to 19 when off
// and 19 to 33 when on, 2 inside the track's ends at 3 and 35.
constexpr float knob_off_x = 12.0f;
constexpr float knob_on_x = 26.0f;
constexpr float label_x = 43.0f;
constexpr Color knob_white = Color::opaque(255, 255, 255);

// The on and hover fields are eased fractions from 0 to 1, while held and focused take effect at
// once.
struct ToggleLook {
    float on = 0.0f;
    float hover = 0.0f;
    bool held = false;
    bool focused = false;
};

void paint_toggle(const Painter& painter, const Rect& rect, const Theme& theme,
                  const ToggleLook& look, const TextRun* label, std::string_view text) {
    const float cx = rect.min.x;
    const float cy = rect.centre().y;
    const Rect track{ImVec2(cx + track_left, cy - track_half_height),
                     ImVec2(cx + track_left + track_width, cy + track_half_height)};
    const Color off = mix_color(theme.surface, theme.border, theme.dark ? 0.72f : 0.85f);
    painter.fill_rect(track, CornerRadii::all(9), mix_color(off, theme.accent, look.on));
    painter.stroke_rect(track, CornerRadii::all(9), 1.0f,
                        mix_color(theme.border, theme.accent, 0.85f * look.on),
                        StrokeAlign::Inside);
    if (look.hover > 0.0f) {
        const Rect halo{ImVec2(track.min.x - 1, track.min.y - 1),
                        ImVec2(track.max.x + 1, track.max.y + 1)};
        // The accent's own alpha scales the halo: for 255 and a full hover it is 255 * 0.35,
        // rounded to 89.
        const long alpha = std::lround(static_cast<float>(theme.accent.a) * 0.35f * look.hover);
        painter.stroke_rect(halo, CornerRadii::all(10), 1.0f,
                            with_alpha(theme.accent, static_cast<std::uint8_t>(alpha)),
                            StrokeAlign::Outside);
    }
    // A linear blend of the two centres: halfway through the flip the knob sits at 19.
    const float x = (1.0f - look.on) * (cx + knob_off_x) + look.on * (cx + knob_on_x);
    const float radius = look.held ? 6.0f : 7.0f;
    // The shadow lies half a pixel lower and is painted first, so the knob leaves only its lower
    // rim showing.
    painter.fill_circle(ImVec2(x, cy + 0.5f), radius, Color::premultiplied(0, 0, 0, 30));
    painter.fill_circle(ImVec2(x, cy), radius, knob_white);
    if (label != nullptr) {
        painter.text(ImVec2(cx + label_x, cy - label->extent.y / 2), label->font, label->size,
                     theme.text, text);
    }
    if (look.focused) {
        const Rect ring{ImVec2(track.min.x - 2.5f, track.min.y - 2.5f),
                        ImVec2(track.max.x + 2.5f, track.max.y + 2.5f)};
        painter.stroke_rect(ring, CornerRadii::all(11), 1.5f, theme.accent, StrokeAlign::Outside);
    }
}

} // namespace

// With a label, 49 is its offset of 43 plus 6 behind it. Without one, 38 is the track's 32 with 3
// on each side.
float toggle_width(bool label_shown, float label_width) noexcept {
    return label_shown ? label_width + 49.0f : 38.0f;
}

ButtonResponse Toggle::ui(Host& host) const {
    const Theme theme = Theme::for_ui(host, ImGui::GetCurrentWindow());
    const ButtonSizeValues values = button_size_values(size, theme.comfortable);
    const TextRun run = measure_text(host, TextFace::Proportional, values.font_size, label);
    // An empty label counts as hidden, so the item is 38 wide and not 49.
    const bool label_shown = show_label && !label.empty();
    ButtonResponse response =
        interact(host, ImVec2(toggle_width(label_shown, run.extent.x), values.height),
                 item_id(widget_id, label, "quira-toggle"));
    if (response.clicked) {
        value = !value;
        response.changed = true;
    }
    consume_activation_keys(host, response);

    WidgetInfo widget;
    widget.id = std::string(widget_id);
    widget.kind = WidgetKind::Checkbox;
    widget.label = std::string(label);
    widget.enabled = area_enabled(host);
    widget.selected = value;
    widget.rect = response.rect;
    widget.imgui_id = response.id;
    host.widgets().add(std::move(widget));

    if (response.visible) {
        // One item id is extended by two names, so the flip and the hover each keep a transition
        // of their own.
        const Id id = Id::from_imgui(response.id);
        ToggleLook look;
        look.on =
            animate_transition(host, id.with("checked"), Easing::EaseOutCubic, theme.reduced_motion,
                               true, toggle_checked_s, value ? 1.0f : 0.0f);
        look.hover =
            animate_transition(host, id.with("hover"), Easing::EaseOutCubic, theme.reduced_motion,
                               true, toggle_hover_s, response.hovered ? 1.0f : 0.0f);
        look.held = response.held;
        look.focused = response.focused;
        // A null run tells paint_toggle to leave the label out.
        paint_toggle(area_painter(host, widget_id), response.rect, theme, look,
                     label_shown ? &run : nullptr, label);
    }
    // The tooltip stands in for a label that is not drawn; an empty label gets none.
    if (!show_label && !label.empty() && response.hovered) {
        show_tooltip_after_delay(host, response.id, label);
    }
    return response;
}

} // namespace quira_kit
