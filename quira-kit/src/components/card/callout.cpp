// The callout: colours, metrics, the box and its body.
#include <quira_kit/components/card/callout.hpp>

#include <quira_kit/components/card/frame.hpp>
#include <quira_kit/components/text_role.hpp>
#include <quira_kit/host/host.hpp>
#include <quira_kit/i18n/active_language.hpp>
#include <quira_kit/theme/color_mix.hpp>

#include <imgui_internal.h>

#include <algorithm>
#include <string>

namespace quira_kit {
namespace {

// Draws a tinted notice box with an icon, a title, an optional message and up to two buttons, and
// reports which button was clicked. Callout::ui picks colours from the tone, then hands
// callout_body to framed, which runs it inside the padding and paints the box behind it. The body
// measures the width it is given, turns that into metrics, and lets those choose between a wide
// row and a narrow stack. Clicks travel back through a shared CalloutFlags, which ui copies into
// the response once the frame is closed.
constexpr float action_text_size = 12.0f;
constexpr float title_size = 13.0f;
constexpr float message_size = 12.0f;
constexpr float trailing_spacing = 6.0f;
constexpr float callout_radius = 8.0f;

// Click results gathered while the body is laid out. The drawing functions merge into them with
// |=, so a later button that was not clicked cannot clear an earlier click.
struct CalloutFlags {
    bool action = false;
    bool dismissed = false;
};

// What the drawing functions share for one pass. The first three members are references into
// callout_body's arguments and locals, so a context must not outlive that call.
struct BodyContext {
    const Callout& callout;
    const CalloutColours& colours;
    const CalloutMetrics& metrics;
    std::string action_id;
    std::string dismiss_id;
};

// A vertical gap. It is exact only because callout_body sets ItemSpacing to zero first; otherwise
// the style's spacing would be added around it.
void space(float height) {
    ImGui::Dummy(ImVec2(0.0f, height));
}

bool dismiss_button(Host& host, const BodyContext& c) {
    IconButton button;
    button.icon = IconKind::Close;
    button.tone = ButtonTone::Ghost;
    button.size = 3; // 30 wide, the metrics' dismiss width
    button.tooltip = c.callout.dismiss_label.empty() ? dialog_texts(host)[DialogText::Close]
                                                     : c.callout.dismiss_label;
    button.widget_id = c.dismiss_id;
    return button.ui(host).clicked;
}

bool action_button(Host& host, const BodyContext& c, float min_width) {
    return callout_action_button(host, *c.callout.action, min_width, c.callout.tone, c.action_id)
        .clicked;
}

void paint_icon(Host& host, const BodyContext& c, const Rect& square) {
    Icon::paint(callout_icon(c.callout.icon, c.callout.tone),
                area_painter(host, c.callout.widget_id), square, c.colours.tone);
}

// The wide row: the icon's column, the text column, then the inline action
// and the dismiss button at the right edge.
void wide_row(Host& host, const BodyContext& c, CalloutFlags& flags) {
    const CalloutMetrics& m = c.metrics;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 top = window->DC.CursorPos;
    const bool inline_action = m.action_inline && m.action > 0.0f;
    ImGui::BeginGroup();
    // The column is 22 high so that the badge circle, of radius 11 about its centre, fills it from
    // top to bottom. The extra 4 of width is taken off text_width again below.
    const ImVec2 column(m.icon + 4.0f, 22.0f);
    ImGui::Dummy(column);
    const ImVec2 centre(top.x + column.x / 2, top.y + column.y / 2);
    if (c.callout.badge) {
        const Color tone = c.colours.tone;
        area_painter(host, c.callout.widget_id)
            .fill_circle(centre, 11.0f, premultiply(tone.r, tone.g, tone.b, 36));
    }
    paint_icon(host, c,
               Rect{ImVec2(centre.x - 7.75f, centre.y - 7.75f),
                    ImVec2(centre.x + 7.75f, centre.y + 7.75f)});
    // The text gets what the icon column, the gap and the trailing buttons leave. The floor of 1
    // keeps the wrap width positive when the buttons take more than there is.
    const float text_width = std::max(m.width - m.icon - 4.0f - m.gap -
                                          (m.dismiss + (inline_action ? m.action + m.gap : 0.0f)),
                                      1.0f);
    const float text_left = top.x + column.x + m.gap;
    ImGui::SetCursorScreenPos(ImVec2(text_left, top.y));
    // A group of its own makes the message start at text_left under the title; without it the
    // second text would go back to the outer group's left edge.
    ImGui::BeginGroup();
    wrapped_text(host, c.callout.title, title_size, c.colours.title, text_width,
                 c.callout.widget_id);
    if (c.callout.message) {
        space(3.0f);
        wrapped_text(host, *c.callout.message, message_size, c.colours.body, text_width,
                     c.callout.widget_id);
    }
    ImGui::EndGroup();
    if (c.callout.dismissible || inline_action) {
        // Width of the trailing buttons, measured back from the right edge. With a 76 wide action
        // and a 30 wide dismiss button it is 30 + 76 + 6 = 112, so the action starts 112 before
        // the edge and the dismiss button ends on it. The spacing counts only when both are there.
        const float trailing = m.dismiss + (inline_action ? m.action : 0.0f) +
                               (inline_action && c.callout.dismissible ? trailing_spacing : 0.0f);
        ImGui::SetCursorScreenPos(ImVec2(top.x + m.width - trailing, top.y));
        if (inline_action) {
            flags.action |= action_button(host, c, m.action);
            ImGui::SameLine(0.0f, trailing_spacing);
        }
        if (c.callout.dismissible) {
            flags.dismissed |= dismiss_button(host, c);
        }
    }
    ImGui::EndGroup();
}

// The narrow stack: the icon (and the dismiss button) on a row of their
// own, then title and message across the width.
void narrow_stack(Host& host, const BodyContext& c, CalloutFlags& flags) {
    const CalloutMetrics& m = c.metrics;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 top = window->DC.CursorPos;
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(18.0f, 18.0f));
    paint_icon(host, c, Rect::from_size(top, ImVec2(18.0f, 18.0f)));
    if (c.callout.dismissible) {
        // Right-aligned, but kept clear of the icon: at a width of 40 the right-aligned position
        // would be 10, inside the 18 wide icon, so the button starts at 18 and runs past the edge
        // instead.
        ImGui::SetCursorScreenPos(ImVec2(top.x + std::max(m.width - m.dismiss, 18.0f), top.y));
        flags.dismissed |= dismiss_button(host, c);
    }
    ImGui::EndGroup();
    space(4.0f);
    wrapped_text(host, c.callout.title, title_size, c.colours.title, m.width, c.callout.widget_id);
    if (c.callout.message) {
        space(2.0f);
        wrapped_text(host, *c.callout.message, message_size, c.colours.body, m.width,
                     c.callout.widget_id);
    }
}

// Lays out the contents at the current cursor and returns the metrics used. It has to run inside
// framed's width limit, because the available width read here decides the whole arrangement.
CalloutMetrics callout_body(Host& host, const Callout& callout, const CalloutColours& colours,
                            CalloutFlags& flags) {
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const CalloutMetrics metrics = callout_metrics(host, callout, width);
    // The fallback name is fixed, so two callouts without a widget_id both name their buttons
    // "callout-action" and "callout-dismiss".
    const std::string base(callout.widget_id.empty() ? "callout" : callout.widget_id);
    const BodyContext c{callout, colours, metrics, base + "-action", base + "-dismiss"};
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
    if (metrics.icon_column) {
        wide_row(host, c, flags);
    } else {
        narrow_stack(host, c, flags);
    }
    // action_inline is also true when there is no action, hence the test for the action itself. A
    // stacked action is drawn here for both arrangements, since neither of them draws one that is
    // not inline.
    if (callout.action && !metrics.action_inline) {
        space(8.0f);
        // Below the text the action spans the body.
        flags.action |= action_button(host, c, width);
    }
    ImGui::PopStyleVar();
    return metrics;
}

} // namespace

CalloutMetrics callout_layout(float width, std::optional<float> action_label_width,
                              bool dismissible) noexcept {
    CalloutMetrics m;
    m.width = std::max(width, 1.0f);
    m.dismiss = dismissible ? 30.0f : 0.0f;
    // The label plus 22 of padding, at least 76: a label of 40 gives 62 and is raised to 76, one
    // of 60 gives 82. A present action therefore has a width above zero, and zero can stand for no
    // action.
    m.action = action_label_width ? std::max(*action_label_width + 22.0f, 76.0f) : 0.0f;
    const float text = m.width - m.icon - m.gap - m.dismiss;
    // The action stays beside the text only if at least 170 remains for the text. That takes a
    // text width of 246 plus the gap or more, well over the 88 the icon column needs, so an inline
    // action comes with the wide row and narrow_stack has none to draw.
    m.action_inline = m.action == 0.0f || text - (m.action + m.gap) >= 170.0f;
    m.icon_column = text >= 88.0f;
    return m;
}

CalloutMetrics callout_metrics(Host& host, const Callout& callout, float width) {
    std::optional<float> label;
    if (callout.action) {
        label = measure_text(host, TextFace::Button, action_text_size, *callout.action).extent.x;
    }
    return callout_layout(width, label, callout.dismissible);
}

// An explicit icon wins whatever the tone. Otherwise tones 2 to 4 have their own icons, and 0, 1
// and values above 4 share the information icon.
IconKind callout_icon(IconKind icon, std::uint8_t tone) noexcept {
    if (icon != IconKind::NoIcon) {
        return icon;
    }
    switch (tone) {
    case 2:
        return IconKind::Check;
    case 3:
        return IconKind::Warning;
    case 4:
        return IconKind::Error;
    default:
        return IconKind::Info;
    }
}

CalloutColours callout_colours(const Theme& theme, std::uint8_t tone) noexcept {
    CalloutColours c;
    c.tone = role_text_colour(theme, text_role_from_byte(tone));
    if (tone == 0) {
        c.fill = theme.surface;
        c.stroke = mix_color(theme.surface, theme.border, 0.35f);
    } else {
        c.fill = mix_color(theme.raised, c.tone, theme.dark ? 0.09f : 0.055f);
        // The stroke is mixed from the finished fill, not from the theme's border, so it stays a
        // stronger shade of the same tint.
        c.stroke = mix_color(c.fill, c.tone, theme.dark ? 0.18f : 0.14f);
    }
    c.title = theme.text;
    c.body = mix_color(theme.text, theme.text_muted, 0.62f);
    return c;
}

Callout::Response Callout::ui(Host& host) const {
    ImGuiWindow* scope = ImGui::GetCurrentWindow();
    const Theme theme = Theme::for_ui(host, scope);
    // Taken from the enclosing scope before the override below is pushed; the id pushed there then
    // becomes the parent of the ids made in the body.
    const Id id = Id::from_imgui(scope->IDStack.back()).with_salt(id_salt);
    const CalloutColours colours = callout_colours(theme, tone);
    FrameStyle style;
    style.fill = colours.fill;
    style.stroke = colours.stroke;
    style.margin = ImVec2(13.0f, 10.0f);
    style.radius = callout_radius;
    style.owner = widget_id;
    Response result;
    CalloutFlags flags;
    ImGui::PushOverrideID(id.value());
    const Rect box =
        framed(host, style, [&] { result.metrics = callout_body(host, *this, colours, flags); });
    ImGui::PopID();
    const std::uint8_t white = theme.dark ? 12 : 95;
    // Painted after framed has merged its channels, so the highlight lies over the fill and the
    // content.
    paint_edge_highlight(area_painter(host, widget_id), box, CornerRadii::all(callout_radius),
                         Color::premultiplied(white, white, white, white));
    result.response.rect = box;
    result.response.id = id.value();
    // Both queries refer to the last item, which is the group framed closed around the whole box.
    // They must stay ahead of anything that submits another item.
    result.response.visible = ImGui::IsItemVisible();
    result.response.hovered = ImGui::IsItemHovered();
    if (tooltip && result.response.hovered) {
        // The precision is passed because a string view need not end in a null, and the fixed
        // format keeps percent signs in the text from being read as conversions.
        ImGui::SetTooltip("%.*s", static_cast<int>(tooltip->size()), tooltip->data());
    }

    WidgetInfo widget;
    widget.id = std::string(widget_id);
    widget.kind = WidgetKind::Panel;
    widget.label = std::string(title);
    if (message && !message->empty()) {
        widget.value = std::string(*message); // the message, for assistive technology
    }
    widget.enabled = area_enabled(host);
    widget.rect = box;
    host.widgets().add(std::move(widget));

    result.action = flags.action;
    result.dismissed = flags.dismissed;
    return result;
}

} // namespace quira_kit
