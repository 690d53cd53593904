// Menu entries.
#include <quira_kit/components/menu_item.hpp>

#include <quira_kit/animation/transition.hpp>
#include <quira_kit/host/host.hpp>
#include <quira_kit/theme/color_mix.hpp>

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace quira_kit {
namespace {

// Lays out, senses and paints one row of a menu. The public ways to show an item end in the
// file-local show, which measures the texts, takes the response from interact, lists the widget
// and paints it when visible. Being disabled travels through ImGui's disabled scope, so the
// response and the colours both read it back with area_enabled. The texts are measured once for
// the row's width and again when painting, through the same helper, so the two agree.
constexpr float label_size = 13.0f;
constexpr float menu_shortcut_size = 12.0f;
constexpr float icon_side = 16.0f;
// Measured from the row's left edge: a 16 pixel icon centred at 15 spans 7 to 23, which leaves 7
// pixels before the label at 30.
constexpr float icon_centre = 15.0f;
constexpr float label_left = 30.0f;
constexpr float shortcut_right = 9.0f;

struct MenuText {
    TextRun label;
    std::string shortcut;
    TextRun shortcut_run;
};

MenuText measure(Host& host, const MenuItem& item) {
    MenuText text;
    text.label = measure_text(host, TextFace::Proportional, label_size, item.label);
    if (item.shortcut) {
        text.shortcut = shortcut_text(*item.shortcut);
    }
    // Without a shortcut this measures an empty string, so the width sum in show needs no separate
    // case.
    text.shortcut_run =
        measure_text(host, TextFace::Proportional, menu_shortcut_size, text.shortcut);
    return text;
}

ButtonResponse show(Host& host, const MenuItem& item) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const Theme theme = Theme::for_ui(host, window);
    const MenuText text = measure(host, item);
    // The 64 covers the 30 before the label and the 9 after the shortcut, leaving at least 25
    // between the two texts. A label of 100 and a shortcut of 40 ask for 204, unless the minimum
    // width is larger.
    const float wanted =
        std::max(text.label.extent.x + text.shortcut_run.extent.x + 64.0f, menu_item_min_width);
    const float available = ImGui::GetContentRegionAvail().x;
    const float width = std::isnan(available) ? wanted : std::max(wanted, available);

    const ButtonResponse response =
        interact(host, ImVec2(width, menu_item_height), item_id(item.widget_id, item.label));
    const Rect rect = response.rect;
    const ImGuiID id = response.id;

    // The row is listed before the visibility test, so one that is scrolled out of view is still
    // in the widget list.
    WidgetInfo widget;
    widget.id = item.widget_id;
    widget.kind = WidgetKind::Button;
    widget.label = item.label;
    widget.enabled = area_enabled(host);
    widget.selected = item.checked;
    widget.rect = rect;
    widget.imgui_id = id;
    host.widgets().add(std::move(widget));

    if (response.visible) {
        ButtonLook look;
        look.enabled = area_enabled(host);
        look.focused = response.focused;
        look.pressed = response.held;
        // Keyboard focus counts as hover, so a row reached with the keys lights up like one under
        // the pointer.
        look.hover = animate_transition(host, Id::from_imgui(id).with("hover"),
                                        Easing::EaseOutCubic, theme.reduced_motion, true, 0.1f,
                                        response.hovered || response.focused ? 1.0f : 0.0f);
        Painter painter = host.painter();
        if (!item.widget_id.empty()) {
            painter = painter.owned_by(item.widget_id);
        }
        paint_menu_item(painter, rect, item, theme, look);
    }
    // Takes the Enter or Space that activated this row out of the input, so code that runs later
    // in the frame does not act on the same press.
    consume_activation_keys(host, response);
    return response;
}

Color halved(Color colour) {
    return scale_color(colour, 0.5f);
}

} // namespace

MenuItem MenuItem::make(std::string_view label) {
    MenuItem item;
    item.label = std::string(label);
    return item;
}

ButtonResponse MenuItem::ui(Host& host) const {
    if (!enabled) {
        // The copy is marked enabled because ui_add_enabled_menu_item calls ui again; with the
        // flag still false the two would call each other without end.
        MenuItem usable = *this;
        usable.enabled = true;
        return ui_add_enabled_menu_item(host, false, usable);
    }
    return show(host, *this);
}

ButtonResponse ui_add_enabled_menu_item(Host& host, bool enabled, const MenuItem& item) {
    // Inside an area that is already disabled no further scope is needed, so the item is shown
    // directly.
    if (enabled || !area_enabled(host)) {
        return item.ui(host);
    }
    ImGui::BeginDisabled(true);
    const ButtonResponse response = item.ui(host);
    ImGui::EndDisabled();
    return response;
}

Color menu_highlight_colour(const Theme& theme, const MenuItem& item, float hover) {
    // Written as a negated test so that a NaN hover also gives no highlight.
    if (!(hover > 0.0f)) {
        return Color::transparent();
    }
    if (item.attention) {
        // The highlight peaks at alpha 34 of 255, and a hover of 0.5 gives 17. Limiting comes
        // before the cast, which must receive a value that fits a byte.
        const float alpha = std::clamp(hover * 34.0f, 0.0f, 255.0f);
        return with_alpha(menu_attention_highlight, static_cast<std::uint8_t>(alpha));
    }
    return scale_color(theme.accent_soft, hover);
}

Color menu_content_colour(const Theme& theme, const MenuItem& item, bool enabled) {
    // The order of the tests is the priority: disabled hides the danger colour, and danger wins
    // over attention.
    if (!enabled) {
        return halved(theme.text_muted);
    }
    if (item.destructive) {
        return theme.danger;
    }
    if (item.attention) {
        return theme.dark ? Color::opaque(251, 146, 60) : Color::opaque(194, 65, 12);
    }
    return theme.text;
}

void paint_menu_item(const Painter& painter, const Rect& rect, const MenuItem& item,
                     const Theme& theme, const ButtonLook& look) {
    const Color highlight = menu_highlight_colour(theme, item, look.hover);
    painter.fill_rect(
        Rect{ImVec2(rect.min.x + 4, rect.min.y + 1), ImVec2(rect.max.x - 4, rect.max.y - 1)},
        CornerRadii::all(6.0f), highlight);
    if (look.focused) {
        painter.stroke_rect(Rect{ImVec2(rect.min.x + 0.5f, rect.min.y + 0.5f),
                                 ImVec2(rect.max.x - 0.5f, rect.max.y - 0.5f)},
                            CornerRadii::all(4.0f), 1.0f, theme.accent, StrokeAlign::Inside);
    }
    const Color content = menu_content_colour(theme, item, look.enabled);
    const float cy = rect.centre().y;
    const float x = rect.min.x + icon_centre;
    Icon::paint(item.checked ? IconKind::Check : item.icon, painter,
                Rect{ImVec2(x - icon_side / 2, cy - icon_side / 2),
                     ImVec2(x + icon_side / 2, cy + icon_side / 2)},
                content);
    // Measuring needs a host and the painter is all that is passed in, so this function may run
    // only while a host is current.
    Host& host = Host::current();
    const MenuText text = measure(host, item);
    paint_text_at(painter, ImVec2(0.0f, 0.5f), item.label, text.label, rect.min.x + label_left, cy,
                  content);
    if (!text.shortcut.empty()) {
        const Color muted = look.enabled ? theme.text_muted : halved(theme.text_muted);
        paint_text_at(painter, ImVec2(0.0f, 0.5f), text.shortcut, text.shortcut_run,
                      rect.max.x - text.shortcut_run.extent.x - shortcut_right, cy, muted);
    }
}

} // namespace quira_kit
