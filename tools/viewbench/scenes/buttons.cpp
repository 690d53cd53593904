// Scene "buttons": the kit's buttons, icon buttons and menu items over the
// theme's canvas.
//
// Live widgets (they take the pointer and the keyboard): `btn-T-S`, a
// "Play" button with leading icon 104 for every tone T 0-4 and size S 0-3;
// `btn-disabled` (Primary, disabled); `btn-icon-only` (size 0, icon 104, no
// label); icon buttons `ibtn-S` for sizes 0-4; and, in a column 150 wide,
// the menu items `menu-new` ("New", Ctrl+N), `menu-long` ("Review snapshots
// of unsaved work", Ctrl+Shift+S) and `menu-checked` (checked, icon 76).
// Memory `click:ID` counts each live widget's clicks.
//
// Below them, painted without interaction so that one screenshot shows them
// all: each tone, the icon button and a menu item in the states normal,
// hovered, pressed, disabled and selected (`state-btn-T-K`,
// `state-ibtn-T-K`, `state-menu-K`).
#include "scenes.hpp"

#include <quira_kit/components/button.hpp>
#include <quira_kit/components/menu_item.hpp>
#include <quira_kit/fonts/font_set.hpp>
#include <quira_kit/theme/theme.hpp>

#include <imgui_internal.h>

#include <array>
#include <string>
#include <string_view>

namespace viewbench::scenes {
namespace {

using namespace quira_kit;

constexpr float margin = 16.0f;
constexpr float gap = 10.0f;
constexpr float menu_column = 150.0f;

struct State {
    std::string_view name;
    ButtonLook look;
    bool selected;
};
constexpr std::array<State, 5> states{{
    {"normal", ButtonLook{true, 0.0f, false, false}, false},
    {"hovered", ButtonLook{true, 1.0f, false, false}, false},
    {"pressed", ButtonLook{true, 1.0f, true, false}, false},
    {"disabled", ButtonLook{false, 0.0f, false, false}, false},
    {"selected", ButtonLook{true, 0.0f, false, false}, true},
}};

void count_click(SceneContext& context, const std::string& id, bool clicked) {
    Host& host = context.host();
    const Id key = Id::of("viewbench-clicks", id);
    int count = host.memory().get<int>(key).value_or(0);
    // Input reaches the first pass of a frame only, so a click counts once.
    if (clicked) {
        ++count;
        host.memory().store(key, count);
    }
    context.expose("click:" + id, count);
}

Button play_button(ButtonTone tone, ButtonSize size, std::string_view id) {
    Button button;
    button.text = "Play";
    button.tone = tone;
    button.size = size;
    button.leading_icon = IconKind::Play;
    button.widget_id = id;
    return button;
}

void caption(const Painter& painter, const Theme& theme, ImVec2 at, std::string_view text) {
    painter.text(at, nullptr, 0.0f, theme.text_muted, text);
}

void live_widgets(SceneContext& context, const Theme& theme) {
    Host& host = context.host();
    const Painter painter = host.painter();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    float y = margin;
    caption(painter, theme, ImVec2(margin, y), "Tones 0-4 (rows) by sizes 0-3 (columns)");
    y += 20;
    for (int tone = 0; tone <= 4; ++tone) {
        float x = margin;
        float row_height = 0;
        for (int size = 0; size <= 3; ++size) {
            const std::string id = "btn-" + std::to_string(tone) + "-" + std::to_string(size);
            window->DC.CursorPos = ImVec2(x, y);
            const ButtonResponse response =
                play_button(static_cast<ButtonTone>(tone), static_cast<ButtonSize>(size), id)
                    .ui(host);
            count_click(context, id, response.clicked);
            x = response.rect.max.x + gap;
            row_height = std::max(row_height, response.rect.height());
        }
        y += row_height + gap;
    }
    float x = margin;
    window->DC.CursorPos = ImVec2(x, y);
    ButtonResponse response = play_button(ButtonTone::Primary, ButtonSize::Medium, "btn-disabled")
                                  .add_enabled(host, false);
    count_click(context, "btn-disabled", response.clicked);
    x = response.rect.max.x + gap;
    Button icon_only;
    icon_only.leading_icon = IconKind::Play;
    icon_only.widget_id = "btn-icon-only";
    window->DC.CursorPos = ImVec2(x, y);
    response = icon_only.ui(host);
    count_click(context, "btn-icon-only", response.clicked);
    x = response.rect.max.x + gap * 2;
    for (std::uint8_t size = 0; size <= 4; ++size) {
        const std::string id = "ibtn-" + std::to_string(size);
        IconButton button;
        button.icon = IconKind::Play;
        button.tone = ButtonTone::Secondary;
        button.size = size;
        button.tooltip = "Play";
        button.widget_id = id;
        window->DC.CursorPos = ImVec2(x, y);
        response = button.ui(host);
        count_click(context, id, response.clicked);
        x = response.rect.max.x + gap;
    }

    // The menu column, to the right of the grid.
    const float menu_x = 470.0f;
    caption(painter, theme, ImVec2(menu_x, margin), "Menu items in a column 150 wide");
    // The column: the area's width ends 150 to the right of its start, but
    // nothing clips there, so a row wider than the column shows whole.
    const float content_right = window->ContentRegionRect.Max.x;
    window->ContentRegionRect.Max.x = menu_x + menu_column;
    float menu_y = margin + 20;
    // Each row starts at the column's left edge (the area's own line start
    // is the window's).
    const auto next_row = [&] {
        ImGui::SetCursorScreenPos(ImVec2(menu_x, menu_y));
        menu_y += menu_item_height;
    };
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    MenuItem item = MenuItem::make("New");
    item.icon = IconKind::NewDocument;
    item.shortcut = Shortcut{Modifiers::ctrl(), SDLK_n};
    item.widget_id = "menu-new";
    next_row();
    count_click(context, "menu-new", item.ui(host).clicked);
    item = MenuItem::make("Review snapshots of unsaved work");
    item.icon = IconKind::Clock;
    item.shortcut = Shortcut{Modifiers::ctrl() | Modifiers::shift(), SDLK_s};
    item.widget_id = "menu-long";
    next_row();
    count_click(context, "menu-long", item.ui(host).clicked);
    item = MenuItem::make("Show fret numbers");
    item.icon = IconKind::Close;
    item.checked = true;
    item.widget_id = "menu-checked";
    next_row();
    count_click(context, "menu-checked", item.ui(host).clicked);
    ImGui::PopStyleVar();
    window->ContentRegionRect.Max.x = content_right;
}

void state_gallery(Host& host, const Theme& theme, float top) {
    const Painter painter = host.painter();
    caption(painter, theme, ImVec2(margin, top),
            "States: normal, hovered, pressed, disabled, selected");
    float y = top + 20;
    constexpr float cell = 84.0f;
    for (std::size_t k = 0; k < states.size(); ++k) {
        caption(painter, theme, ImVec2(margin + 40 + cell * static_cast<float>(k), y),
                states[k].name);
    }
    y += 20;
    for (int tone = 0; tone <= 4; ++tone) {
        caption(painter, theme, ImVec2(margin, y + 5), std::to_string(tone));
        for (std::size_t k = 0; k < states.size(); ++k) {
            const std::string id = "state-btn-" + std::to_string(tone) + "-" + std::to_string(k);
            Button button = play_button(static_cast<ButtonTone>(tone), ButtonSize::Medium, id);
            button.selected = states[k].selected;
            const Rect rect = Rect::from_size(ImVec2(margin + 40 + cell * static_cast<float>(k), y),
                                              ImVec2(72, 28));
            paint_button(painter.owned_by(id), rect, button, theme, states[k].look);
            IconButton icon;
            icon.icon = IconKind::Play;
            icon.tone = static_cast<ButtonTone>(tone);
            icon.size = 2;
            icon.badge = tone == 1 ? 1 : 5;
            icon.selected = states[k].selected;
            const std::string icon_id =
                "state-ibtn-" + std::to_string(tone) + "-" + std::to_string(k);
            const Rect icon_rect =
                Rect::from_size(ImVec2(margin + 40 + cell * 5 + 20 + 36 * static_cast<float>(k), y),
                                ImVec2(28, 28));
            paint_icon_button(painter.owned_by(icon_id), icon_rect, icon, theme, states[k].look);
        }
        y += 28 + gap;
    }
    // Menu rows in the same states, plus a destructive and an attention one.
    const float menu_x = 700.0f;
    float my = top + 40;
    for (std::size_t k = 0; k < states.size() + 2; ++k) {
        MenuItem item = MenuItem::make(k < states.size()    ? states[k].name
                                       : k == states.size() ? "Delete shape"
                                                            : "Update available");
        item.icon = k == states.size() ? IconKind::Delete : IconKind::Document;
        item.shortcut = Shortcut{Modifiers::ctrl(), SDLK_o};
        item.checked = k < states.size() && states[k].selected;
        item.destructive = k == states.size();
        item.attention = k == states.size() + 1;
        const ButtonLook look = k < states.size() ? states[k].look : ButtonLook{};
        const std::string id = "state-menu-" + std::to_string(k);
        paint_menu_item(painter.owned_by(id), Rect::from_size(ImVec2(menu_x, my), ImVec2(220, 28)),
                        item, theme, look);
        my += 28;
    }
}

} // namespace

std::optional<std::string> prepare_buttons(Host& host, const Options&) {
    install_fonts(host);
    return std::nullopt;
}

void buttons(SceneContext& context) {
    Host& host = context.host();
    const Theme theme = begin_canvas_area(context, "buttons");
    live_widgets(context, theme);
    state_gallery(host, theme, 300.0f);
    ImGui::End();
}

} // namespace viewbench::scenes
