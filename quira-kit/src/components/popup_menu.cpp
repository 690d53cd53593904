// The window's popups: open state, menu buttons, context menus, the menu
// bar and hover texts.
#include <quira_kit/components/popup_menu.hpp>

#include <quira_kit/components/menu_item.hpp>
#include <quira_kit/host/host.hpp>
#include <quira_kit/theme/theme.hpp>
#include <quira_kit/theme/visuals.hpp>

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace quira_kit {
namespace {

// One open popup: the window's menu or context menu (level 0) or a submenu.
struct OpenPopup {
    // Names the popup across passes; the checks compare it as well as the depth, because another
    // popup may have taken the same level.
    ImGuiID id = 0;
    ImVec2 anchor{0.0f, 0.0f}; // a context menu's, fixed when it opened
    MenuConfig config;
    // The pass that opened it. show_popup tests no clicks in that pass, so the click that opens a
    // menu cannot close it at once.
    std::uint64_t opened_pass = 0;
    std::uint64_t shown_pass = 0; // 0: never shown
    Rect rect;                    // its window, as last shown
};

// The popups of one window, kept with its host.
struct PopupState {
    std::vector<OpenPopup> open;              // by depth
    // Pushed and popped around the content in show_popup, so its size is the level at which a
    // menu_button or context_menu called now would open: empty gives level 0, one entry gives a
    // first submenu.
    std::vector<ImGuiID> drawing;             // the popups whose content is being drawn
    std::vector<MenuConfig> bars;             // the menu bars being drawn
    std::optional<std::size_t> close_request; // the depth whose content asked to close
    // The two latest passes in which any popup was shown.
    std::uint64_t latest_shown_pass = 0;
    std::uint64_t earlier_shown_pass = 0;

    // Further calls in the same pass change nothing, so several popups in one pass do not push the
    // pass before it off the record. After passes 7 and 8 both are known, and a widget drawn late
    // in pass 8 can still ask about 7.
    void note_shown(std::uint64_t pass) {
        if (latest_shown_pass != pass) {
            earlier_shown_pass = latest_shown_pass;
            latest_shown_pass = pass;
        }
    }
    // Pass 0 is refused, since both records start at 0 without a popup having been shown.
    [[nodiscard]] bool shown_in_pass(std::uint64_t pass) const {
        return pass != 0 && (latest_shown_pass == pass || earlier_shown_pass == pass);
    }
    [[nodiscard]] bool is_open(std::size_t depth, ImGuiID id) const {
        return open.size() > depth && open[depth].id == id;
    }
    // Closing a level also drops the submenus below it, which have no parent without it.
    void close_from(std::size_t depth) {
        if (open.size() > depth) {
            open.resize(depth);
        }
    }
};

PopupState& state(Host& host) {
    return host.plugins().get_or_insert<PopupState>();
}

// Stays at 0 where the subtraction would wrap round to a huge number; shown_in_pass answers false
// for 0.
std::uint64_t previous_pass(const Host& host) {
    return host.pass_number() > 0 ? host.pass_number() - 1 : 0;
}

// A popup open at `depth` that was not shown in the previous pass and was
// not opened in this one has gone undrawn: it is forgotten.
void forget_if_undrawn(Host& host, PopupState& popups, std::size_t depth, ImGuiID id) {
    if (!popups.is_open(depth, id)) {
        return;
    }
    const OpenPopup& popup = popups.open[depth];
    const std::uint64_t pass = host.pass_number();
    // In pass 10 a popup last shown in pass 9 stays (9 + 1 = 10), while one last shown in pass 8
    // goes, along with its submenus. The opened_pass test spares a popup opened in this pass and
    // not drawn yet.
    if (popup.opened_pass != pass && popup.shown_pass != pass && popup.shown_pass + 1 != pass) {
        popups.close_from(depth);
    }
}

// Replaces whatever was open at this depth or deeper, so a level holds one popup at a time. A
// submenu copies its parent's config; a level 0 popup copies that of the innermost bar being
// drawn, or keeps the default outside a bar. As a copy, the config outlasts the bar's own entry in
// `bars`.
void open_at(Host& host, PopupState& popups, std::size_t depth, ImGuiID id, ImVec2 anchor) {
    OpenPopup popup;
    popup.id = id;
    popup.anchor = anchor;
    if (depth > 0 && popups.open.size() >= depth) {
        popup.config = popups.open[depth - 1].config;
    } else if (!popups.bars.empty()) {
        popup.config = popups.bars.back();
    }
    popup.opened_pass = host.pass_number();
    popups.close_from(depth);
    popups.open.push_back(popup);
}

// Whether a click this pass closes the popup at `depth` under `config`.
bool click_closes(Host& host, const PopupState& popups, std::size_t depth) {
    // Indexed without a check: the caller must know that this level is open.
    const MenuConfig& config = popups.open[depth].config;
    if (config.close == MenuClose::IgnoreClicks) {
        return false;
    }
    // A click counts when the button is released, so presses are skipped, and a release is judged
    // at its own position rather than at the pointer's latest one.
    for (const PointerEvent& event : host.input().pointer_events()) {
        if (event.pressed) {
            continue;
        }
        if (config.close == MenuClose::OnAnyClick) {
            return true;
        }
        const bool inside = std::any_of(
            popups.open.begin() + static_cast<std::ptrdiff_t>(depth), popups.open.end(),
            [&](const OpenPopup& popup) { return popup.rect.contains(event.position); });
        if (!inside) {
            return true;
        }
    }
    return false;
}

// Draws the popup open at `depth` at `position` and applies the closing
// rules once its content has been drawn.
void show_popup(Host& host, PopupState& popups, std::size_t depth, ImVec2 position,
                const MenuContent& content) {
    // Copied out, and open[depth] is indexed afresh below, since the content may open or close
    // popups and so move or drop the vector's elements.
    const ImGuiID id = popups.open[depth].id;
    const std::uint64_t pass = host.pass_number();
    // Opened and drawn in pass 5, a popup has this false in pass 5 and true in pass 6. It keeps
    // the opening click away from the closing rules.
    const bool shown_before = popups.open[depth].opened_pass != pass &&
                              popups.open[depth].shown_pass != 0 &&
                              popups.open[depth].shown_pass + 1 == pass;

    // The prefix of 14 characters, 8 hex digits and the terminator take 23 of the 32 bytes. ImGui
    // tells windows apart by name, so the id in it gives the popup a window of its own.
    std::array<char, 32> name{};
    std::snprintf(name.data(), name.size(), "##quira-popup-%08X", id);
    const ImGuiStyle& style = ImGui::GetStyle();
    const Margin margin = current_style(host)->spacing.menu_margin;
    ImGui::SetNextWindowPos(position);
    // The popup is an ordinary ImGui window, so the popup colour and metrics are put into the
    // window slots. The pops after End must match these pushes: one colour and three variables.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, style.Colors[ImGuiCol_PopupBg]);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, style.PopupRounding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, style.PopupBorderSize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(margin.left, margin.top));
    ImGui::Begin(name.data(), nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                     ImGuiWindowFlags_NoNav);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Above every other window, for drawing and for the pointer alike.
    ImGui::BringWindowToDisplayFront(window);
    // Read before the content is drawn: Begin has sized the auto-resizing window from what it held
    // in the frame before.
    const Rect rect{window->Pos,
                    ImVec2(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y)};
    popups.drawing.push_back(id);
    content(host);
    popups.drawing.pop_back();
    ImGui::End();
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
    popups.note_shown(pass);

    if (!popups.is_open(depth, id)) {
        return; // its content opened another popup in its place
    }
    popups.open[depth].shown_pass = pass;
    popups.open[depth].rect = rect;
    bool close = false;
    // A request for this level or an outer one closes this popup. One made in a submenu at depth 1
    // is met and cleared there, before the parent at depth 0 gets to this test.
    if (popups.close_request && *popups.close_request <= depth) {
        popups.close_request.reset();
        close = true;
    } else if (consume_escape(host.input())) {
        close = true;
    } else if (shown_before && popups.open.size() == depth + 1) {
        // Reached only by the deepest open popup. A submenu is drawn within its parent's content,
        // so it applies these rules first; once it has closed, the parent is the deepest and tests
        // the same release, and one click outside both can close both.
        close = click_closes(host, popups, depth);
    }
    if (close) {
        popups.close_from(depth);
    }
}

// The colours of a menu-style button in its state.
const WidgetVisuals& menu_button_visuals(const ToolkitVisuals& visuals, const ButtonResponse& b,
                                         bool open) {
    if (open) {
        return visuals.widgets.open;
    }
    if (b.held) {
        return visuals.widgets.active;
    }
    return b.hovered ? visuals.widgets.hovered : visuals.widgets.inactive;
}

ButtonResponse bar_button(Host& host, std::string_view label, std::string_view widget_id,
                          ImGuiID id, bool open) {
    const StyleHandle style = current_style(host);
    const TextRun run = measure_text(host, TextFace::Proportional, ImGui::GetFontSize(), label);
    const ImVec2 size(
        run.extent.x + 2.0f * menu_button_padding_x,
        std::max(run.extent.y + 2.0f * menu_button_padding_y, style->spacing.interact_size.y));
    const ButtonResponse response = interact(host, size, id);

    // Registered whether or not the button is visible; only the painting below depends on that.
    WidgetInfo widget;
    widget.id = std::string(widget_id);
    widget.kind = WidgetKind::Button;
    widget.label = std::string(label);
    widget.enabled = response.enabled;
    widget.rect = response.rect;
    widget.imgui_id = id;
    host.widgets().add(std::move(widget));

    if (response.visible) {
        const WidgetVisuals& visuals = menu_button_visuals(style->visuals, response, open);
        const Painter painter = area_painter(host, widget_id);
        // At rest only the label is painted, with no background behind it.
        if (open || response.hovered || response.held) {
            painter.fill_rect(response.rect, CornerRadii::all(visuals.corner_radius),
                              visuals.weak_bg_fill);
        }
        paint_text_at(painter, ImVec2(0.5f, 0.5f), label, run, response.rect.centre().x,
                      response.rect.centre().y, visuals.fg_stroke.colour);
    }
    consume_activation_keys(host, response);
    return response;
}

// A submenu entry: a menu row with a small right-pointing triangle at its
// end (the glyph "⏵" is in none of the kit's fonts).
ButtonResponse submenu_entry(Host& host, std::string_view label, std::string_view widget_id) {
    MenuItem item = MenuItem::make(label);
    item.widget_id = std::string(widget_id);
    const ButtonResponse response = item.ui(host);
    if (response.visible) {
        const Theme theme = Theme::for_ui(host, ImGui::GetCurrentWindow());
        const float right = response.rect.max.x - 12.0f;
        const float cy = response.rect.centre().y;
        // For a row ending at x = 200, `right` is 188: the tip lies at 188 on the middle line, the
        // other two corners at 182, 5 points above and below it.
        const std::array<ImVec2, 3> arrow{ImVec2(right - 6.0f, cy - 5.0f), ImVec2(right, cy),
                                          ImVec2(right - 6.0f, cy + 5.0f)};
        area_painter(host, widget_id)
            .fill_convex(arrow, menu_content_colour(theme, item, response.enabled));
    }
    return response;
}

void show_hover_text(Host& host, const ButtonResponse& widget, std::string_view text,
                     bool for_enabled) {
    // hover_text and disabled_hover_text differ only in `for_enabled`, so at most one of their two
    // texts can show for a widget.
    if (widget.enabled != for_enabled || text.empty()) {
        return;
    }
    const PopupState& popups = state(host);
    // While popups show, widgets outside them stay quiet; a widget inside one finds `drawing`
    // filled and goes on. The previous pass is asked about because a popup drawn later in this
    // pass is not on record yet.
    if (popups.drawing.empty() && popups.shown_in_pass(previous_pass(host))) {
        return;
    }
    if (!hovered_past_tooltip_delay(host, widget.id)) {
        return;
    }
    ImVec2 position(widget.rect.min.x, widget.rect.max.y + hover_text_gap);
    // The new text is not measured yet, so the height of ImGui's tooltip window as last laid out
    // decides whether it fits below the widget or moves above it. Before the first tooltip there
    // is no such window and the text goes below.
    if (const ImGuiWindow* last = ImGui::FindWindowByName("##Tooltip_00")) {
        if (position.y + last->Size.y > ImGui::GetIO().DisplaySize.y) {
            position.y = widget.rect.min.y - hover_text_gap - last->Size.y;
        }
    }
    WidgetInfo described;
    described.id = std::string(hover_text_widget_id);
    described.kind = WidgetKind::Label;
    described.label = std::string(text);
    described.rect = Rect::from_size(position, ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowPos(position);
    ImGui::BeginTooltip();
    // A tooltip's first frame only measures it: ask for the one that shows it.
    if (ImGui::GetCurrentWindow()->Hidden) {
        host.request_repaint();
    }
    // ImGui measures the wrap position from the window's left edge, so the padding already in the
    // cursor position is added to the text width.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + current_style(host)->interaction.tooltip_width);
    // Both ends are passed because a string_view need not end in a null character.
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    described.rect.max =
        ImVec2(position.x + ImGui::GetWindowWidth(), position.y + ImGui::GetWindowHeight());
    ImGui::EndTooltip();
    host.widgets().add(std::move(described));
}

} // namespace

MenuResponse menu_button(Host& host, std::string_view label, const MenuContent& content,
                         std::string_view widget_id) {
    PopupState& popups = state(host);
    // The depth decides what one call draws: a bar button at level 0, a submenu row inside a
    // popup's content.
    const std::size_t depth = popups.drawing.size();
    const ImGuiID id = item_id(widget_id, label, "quira-menu");
    forget_if_undrawn(host, popups, depth, id);
    // Taken before the click is handled, so that a click toggles: it closes an open menu and opens
    // a closed one.
    const bool was_open = popups.is_open(depth, id);

    MenuResponse response;
    response.button = depth == 0 ? bar_button(host, label, widget_id, id, was_open)
                                 : submenu_entry(host, label, widget_id);
    const Rect& at = response.button.rect;
    if (response.button.clicked) {
        if (was_open) {
            popups.close_from(depth);
        } else {
            open_at(host, popups, depth, id, ImVec2(0, 0));
        }
    }
    if (!popups.is_open(depth, id)) {
        return response;
    }
    // A top menu hangs from the button's lower left corner, a submenu starts at its row's upper
    // right one. Worked out anew in each pass, so the popup follows its button.
    const ImVec2 position = depth == 0 ? ImVec2(at.min.x, at.max.y) : ImVec2(at.max.x, at.min.y);
    show_popup(host, popups, depth, position, content);
    // Says that the popup was drawn in this pass, even if show_popup has closed it since.
    response.shown = true;
    return response;
}

bool context_menu(Host& host, const ButtonResponse& widget, const MenuContent& content) {
    PopupState& popups = state(host);
    const std::size_t depth = popups.drawing.size();
    const ImGuiID id = Id::from_imgui(widget.id).with("quira-context-menu").value();
    forget_if_undrawn(host, popups, depth, id);
    const InputFrame& input = host.input();
    // A second secondary click moves the menu, since open_at replaces the entry and its anchor.
    // The widget's centre serves when there is no pointer position. A primary click on the widget
    // closes this level and those below.
    if (widget.hovered && input.pointer_released(PointerButton::Secondary)) {
        open_at(host, popups, depth, id, input.pointer_position().value_or(widget.rect.centre()));
    } else if (widget.hovered && input.pointer_released(PointerButton::Primary)) {
        popups.close_from(depth);
    }
    if (!popups.is_open(depth, id)) {
        return false;
    }
    show_popup(host, popups, depth, popups.open[depth].anchor, content);
    return true;
}

void close_menu(Host& host) {
    PopupState& popups = state(host);
    if (popups.drawing.empty()) {
        return;
    }
    const std::size_t depth = popups.drawing.size() - 1;
    // Only a request: the popup is still being drawn, and show_popup closes it after its content.
    // With two entries in `drawing` the depth is 1; of several requests the outermost stands.
    popups.close_request = std::min(popups.close_request.value_or(depth), depth);
}

bool popup_open(Host& host) {
    // Counts a popup from the moment it is opened, before it is first drawn.
    return !state(host).open.empty();
}

Rect menu_bar(Host& host, Id id, const MenuConfig& config,
              const std::function<void(RowLayout&)>& content) {
    PopupState& popups = state(host);
    const StyleHandle style = current_style(host);
    RowStyle row;
    row.wraps = true;
    row.spacing = style->spacing.item_spacing;
    row.centre_items = true;
    row.min_size =
        ImVec2(std::max(ImGui::GetContentRegionAvail().x, 0.0f), style->spacing.interact_size.y);
    // On the stack only while the content runs, so that open_at hands this config to the menus
    // opened from it.
    popups.bars.push_back(config);
    const Rect rect = row_layout(host, id, row, content);
    state(host).bars.pop_back();
    return rect;
}

void hover_text(Host& host, const ButtonResponse& widget, std::string_view text) {
    show_hover_text(host, widget, text, true);
}

void disabled_hover_text(Host& host, const ButtonResponse& widget, std::string_view text) {
    show_hover_text(host, widget, text, false);
}

} // namespace quira_kit
