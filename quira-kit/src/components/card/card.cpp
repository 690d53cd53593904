// The card widget, its colours, its decoration and its header.
#include <quira_kit/components/card/card.hpp>

#include <quira_kit/animation/kit_entries.hpp>
#include <quira_kit/animation/transition.hpp>
#include <quira_kit/components/card/frame.hpp>
#include <quira_kit/host/host.hpp>
#include <quira_kit/theme/color_mix.hpp>

#include <imgui_internal.h>

#include <algorithm>
#include <string>

namespace quira_kit {
namespace {

// Draws a framed card with an optional header and a caller-supplied body, and can make the whole
// surface act as a button. Card::show settles the id first, since the hover animation and the
// remembered hover state hang on it, then derives colours and margins and lets framed lay out the
// header and body. The frame's decoration goes on top afterwards. Interaction comes last, so hover
// is known only after painting; it is stored and drives the colours of the next pass.
constexpr float hover_s = 0.1f;
constexpr float header_icon = 16.0f;
constexpr float header_gap = 8.0f;

// The automatic ids a scope hands out: counted per pass, so that the n-th
// card of a scope gets the same id every frame.
struct AutoIdCount {
    std::uint64_t pass = 0;
    int next = 0;
};

// Numbers the unsalted cards of a scope 0, 1, 2 in drawing order. The count restarts when the pass
// number differs from the stored one. Each call uses up a number, so it may be called only once
// per card and pass.
Id next_auto_id(Host& host, const ImGuiWindow* scope) {
    const Id scope_id = Id::from_imgui(scope->IDStack.back());
    const int index = host.memory().update<AutoIdCount>(
        entry_id(KitEntry::AutoIdCount, scope_id), [&](std::optional<AutoIdCount>& count) {
            if (!count || count->pass != host.pass_number()) {
                count = AutoIdCount{host.pass_number(), 0};
            }
            return count->next++;
        });
    return scope_id.with(index);
}

// A salted card keeps its id wherever it is drawn in the scope and takes no number from the count.
// An unsalted one depends on its position and its title, so drawing another unsalted card before
// it, or changing the title, gives it a new id and loses its hover state.
Id card_id(Host& host, const ImGuiWindow* scope, const Card& card) {
    if (card.id_salt != 0) {
        return Id::from_imgui(scope->IDStack.back()).with_salt(card.id_salt);
    }
    return next_auto_id(host, scope).with(card.title.value_or("card"));
}

Shadow card_shadow(const Theme& theme) {
    return theme.dark ? Shadow{ImVec2(0, 4), 14.0f, 0.0f, Color::premultiplied(0, 0, 0, 72)}
                      : Shadow{ImVec2(0, 2), 10.0f, 0.0f, Color::premultiplied(0, 0, 0, 12)};
}

} // namespace

// Padding per side, growing with inset; values of 2 and above share the largest step. The 1 wide
// edge is not included and is added by framed.
CardMargins card_margins(std::uint8_t inset, bool comfortable) noexcept {
    switch (inset) {
    case 0:
        return comfortable ? CardMargins{12, 10} : CardMargins{10, 8};
    case 1:
        return comfortable ? CardMargins{16, 14} : CardMargins{14, 12};
    default:
        return comfortable ? CardMargins{22, 18} : CardMargins{18, 16};
    }
}

CardColours Card::colors(const Theme& theme, bool raised, bool keep_border, bool selected,
                         float hover) noexcept {
    const Color base = raised ? theme.raised : theme.surface;
    // Selection overrides hover and returns before the border is faded, so a selected card shows
    // its border even when keep_border is false.
    if (selected) {
        return {mix_color(base, theme.accent_soft, theme.dark ? 0.65f : 0.52f),
                mix_color(theme.border, theme.accent, 0.78f)};
    }
    CardColours colours;
    if (hover > 0.0f) {
        // Both mixes grow with the hover amount: at 0.5 the fill uses a weight of 0.325 and the
        // border 0.225.
        colours = {mix_color(base, theme.raised, 0.65f * hover),
                   mix_color(theme.border, theme.accent, 0.45f * hover)};
    } else {
        colours = {base, mix_color(base, theme.border, theme.dark ? 0.42f : 0.34f)};
    }
    if (!keep_border) {
        // Without a permanent border the line is scaled by hover, so it is absent at rest and
        // reaches full strength at 1.
        colours.border = scale_color(colours.border, std::clamp(hover, 0.0f, 1.0f));
    }
    return colours;
}

// Adds what framed does not paint: a light edge, a halo and an extra outline, each under its own
// condition. It submits no layout and expects the rectangle framed returned.
void Card::paint_frame(const Painter& painter, const Rect& rect, float radius, const Theme& theme,
                       bool force_highlight, bool halo, std::optional<Color> border) {
    if (theme.dark || force_highlight) {
        const std::uint8_t white = theme.dark ? 14 : 110;
        paint_edge_highlight(painter, rect, CornerRadii::all(radius),
                             Color::premultiplied(white, white, white, white));
    }
    if (halo) {
        const Rect grown{ImVec2(rect.min.x - 1.5f, rect.min.y - 1.5f),
                         ImVec2(rect.max.x + 1.5f, rect.max.y + 1.5f)};
        const Color accent = theme.accent;
        painter.stroke_rect(grown, CornerRadii::all(std::min(radius + 2.0f, 255.0f)), 2.5f,
                            premultiply(accent.r, accent.g, accent.b,
                                        static_cast<std::uint8_t>(theme.dark ? 36 : 26)),
                            StrokeAlign::Outside);
    }
    if (border) {
        painter.stroke_rect(rect, CornerRadii::all(radius), 1.0f,
                            scale_color(*border, theme.dark ? 0.42f : 0.34f), StrokeAlign::Inside);
    }
}

void card_header(Host& host, const Theme& theme, IconKind icon,
                 std::optional<std::string_view> title, std::optional<std::string_view> subtitle,
                 std::uint8_t header_flag, std::string_view owner) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const Painter painter = area_painter(host, owner);
    const ImVec2 origin = window->DC.CursorPos;
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    // Kinds at or beyond icon_kind_count mean no icon, and the text then starts at the left edge.
    const bool has_icon = static_cast<int>(icon) < icon_kind_count;
    const float text_left = has_icon ? header_icon + header_gap : 0.0f;
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 2));
    ImGui::SetCursorScreenPos(ImVec2(origin.x + text_left, origin.y));
    const float text_width = std::max(width - text_left, 1.0f);
    if (title) {
        wrapped_text(host, *title, 13.0f, theme.text, text_width, owner);
    }
    if (subtitle) {
        // The group began at origin.x, so after the title the cursor is back under the icon. The x
        // position has to be set again, while y keeps the flow's value.
        ImGui::SetCursorScreenPos(ImVec2(origin.x + text_left, window->DC.CursorPos.y));
        wrapped_text(host, *subtitle, 12.0f, theme.text_muted, text_width, owner);
    }
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    // The icon is painted directly and is not part of the group, so its height is allowed for
    // here. A 13 high title alone would end above the 16 high icon, and the icon sets the bottom.
    const float bottom = std::max(ImGui::GetItemRectMax().y, origin.y + header_icon);
    if (has_icon) {
        Icon::paint(icon, painter,
                    Rect::from_size(ImVec2(origin.x, origin.y), ImVec2(header_icon, header_icon)),
                    theme.text_muted);
    }
    // Content follows 6 below the header. With a divider the gap is 14, and the 1 high line sits
    // in the middle of it, from 7 to 8.
    float next = bottom + 6.0f;
    if (header_flag != 0) {
        painter.fill_rect(
            Rect{ImVec2(origin.x, bottom + 7.0f), ImVec2(origin.x + width, bottom + 8.0f)}, {},
            mix_color(theme.surface, theme.border, 0.7f));
        next = bottom + 14.0f;
    }
    ImGui::SetCursorScreenPos(ImVec2(origin.x, next));
}

ButtonResponse Card::show(Host& host, std::uint64_t header_value, std::uint8_t header_flag,
                          const Body& body) const {
    ImGuiWindow* scope = ImGui::GetCurrentWindow();
    const Theme theme = Theme::for_ui(host, scope);
    const Id id = card_id(host, scope, *this);
    const Id hovered_id = entry_id(KitEntry::CardHovered, id);
    // Last pass's hover, because this pass's is known only after the body has been drawn. The
    // first time a card is seen it counts as not hovered.
    const bool was_hovered = interactive && host.memory().get<bool>(hovered_id).value_or(false);
    const float hover = interactive ? animate_transition(host, id.with("hover"),
                                                         Easing::EaseOutCubic, theme.reduced_motion,
                                                         true, hover_s, was_hovered ? 1.0f : 0.0f)
                                    : 0.0f;
    const CardColours colours = colors(theme, elevated, bordered, selected, hover);
    const CardMargins margins = card_margins(inset, theme.comfortable);
    // An icon alone does not open a header; a non-zero header_value does, even without title or
    // subtitle.
    const bool header = title || subtitle || header_value != 0;

    FrameStyle style;
    style.fill = colours.fill;
    style.stroke = colours.border;
    style.margin = ImVec2(margins.x, margins.y);
    style.radius = corner_radius;
    if (elevated) {
        style.shadow = card_shadow(theme);
    }
    if (width) {
        // width is the outer width, so the padding and the two 1 wide edges come off. For 200 with
        // a margin of 14 the content gets 200 - 28 - 2 = 170, and framed adds the same 30 back.
        // Below the floor of 40 the card becomes wider than asked.
        style.content_width = std::max(*width - 2.0f * margins.x - 2.0f, 40.0f);
    }
    if (min_height) {
        style.content_min_height = std::max(*min_height - 2.0f * margins.y - 2.0f, 16.0f);
    }
    style.owner = widget_id;
    ImGui::PushOverrideID(id.value());
    const Rect frame = framed(host, style, [&] {
        if (header) {
            card_header(host, theme, icon, title, subtitle, header_flag, widget_id);
        }
        if (body) {
            body(host);
        }
    });
    ImGui::PopID();
    const bool visible = ImGui::IsRectVisible(frame.min, frame.max);
    if (visible) {
        paint_frame(area_painter(host, widget_id), frame, corner_radius, theme, elevated, selected,
                    outline_colour);
    }

    // A plain card stops here: it registers no widget, stores no hover and takes no clicks. Its
    // hover comes from framed's group, still the last item.
    if (!interactive) {
        ButtonResponse response;
        response.rect = frame;
        response.id = id.value();
        response.visible = visible;
        response.hovered = ImGui::IsItemHovered();
        return response;
    }
    // Added after the body, so a control in the body keeps its own hover
    // and clicks.
    const ButtonResponse response = interact_at(host, frame, id.value());

    WidgetInfo widget;
    widget.id = std::string(widget_id);
    widget.kind = WidgetKind::Button;
    widget.label = std::string(title.value_or("Card"));
    widget.enabled = area_enabled(host);
    widget.selected = selected;
    widget.rect = frame;
    widget.imgui_id = id.value();
    host.widgets().add(std::move(widget));

    host.memory().store(hovered_id, response.hovered);
    // The colours just painted used the old state, so a change needs another pass to start the
    // transition.
    if (response.hovered != was_hovered) {
        host.request_repaint();
    }
    if (response.hovered && area_enabled(host)) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    if (response.focused) {
        // The ring's rectangle is grown by 1.5 and stroked 1.5 wide on its inside, so it fills the
        // strip just outside the frame without covering the card's own border.
        const Rect ring{ImVec2(frame.min.x - 1.5f, frame.min.y - 1.5f),
                        ImVec2(frame.max.x + 1.5f, frame.max.y + 1.5f)};
        area_painter(host, widget_id)
            .stroke_rect(ring, CornerRadii::all(std::min(corner_radius + 1.0f, 255.0f)), 1.5f,
                         theme.accent, StrokeAlign::Inside);
    }
    consume_activation_keys(host, response);
    return response;
}

} // namespace quira_kit
