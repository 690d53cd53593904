// The window's fixed regions as child areas of the root area.
#include "views/shell/layout/regions.hpp"

#include "views/layout.hpp"

#include <quira_kit/components/button.hpp>
#include <quira_kit/components/window_chrome.hpp>
#include <quira_kit/host/widget_registry.hpp>
#include <quira_kit/theme/theme.hpp>

#include <imgui_internal.h>

#include <algorithm>
#include <string>

namespace lutmora::views {
namespace {

using quira_kit::CornerRadii;
using quira_kit::Host;
using quira_kit::Rect;

// ImGui ignores the window padding of a borderless child unless told to use it, and the margins of
// `region` travel as that padding. The region itself never scrolls, by bar or by wheel.
constexpr ImGuiWindowFlags region_flags =
    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
    ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoBackground;

quira_kit::Color fill_colour(Host& host, PanelFill fill) {
    const quira_kit::Theme theme = quira_kit::Theme::current(host);
    return fill == PanelFill::Background ? theme.canvas : theme.surface;
}

// Runs `content` in a child area over `rect` whose content lies within the
// margins; returns the height the content took.
float region(Host&, std::string_view id, const Rect& rect, const PanelMargin& margin,
             const std::function<void()>& content) {
    // Copied because `BeginChild` needs a null-terminated name, which a view passed by a caller
    // need not have.
    const std::string name(id);
    ImGui::SetCursorScreenPos(rect.min);
    // The padding has one value per axis, so it can carry only the left and top margins; right and
    // bottom are set by hand below.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(margin.left, margin.top));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    const bool shown =
        ImGui::BeginChild(name.c_str(), ImVec2(rect.width(), rect.height()), false, region_flags);
    // Popped before `content` runs, so that child areas opened inside do not inherit this region's
    // margins and transparent fill.
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    float height = 0.0f;
    if (shown) {
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        // For a region from 0 to 1000 with margins of 22, the content ends at 978. If it is only
        // 30 wide, the end is held at 22, giving an empty width instead of a negative one.
        const ImVec2 inner_max(std::max(rect.max.x - margin.right, rect.min.x + margin.left),
                               std::max(rect.max.y - margin.bottom, rect.min.y + margin.top));
        // Must follow `BeginChild`, which works out both rectangles afresh. Both are narrowed
        // because ImGui widgets measure their room against one or the other.
        window->ContentRegionRect.Max = inner_max;
        window->WorkRect.Max = inner_max;
        content();
        // Measured from the first cursor position, which lies after the top margin, so neither
        // margin is included; `height_of` adds them.
        height = std::max(0.0f, window->DC.CursorMaxPos.y - window->DC.CursorStartPos.y);
    }
    ImGui::EndChild();
    return height;
}

} // namespace

// Id and label are copied into the record, so the caller's views need not outlive the call.
void register_workspace_widget(Host& host, std::string_view id, quira_kit::WidgetKind kind,
                               const Rect& rect, std::string_view label, ImGuiID imgui_id) {
    quira_kit::WidgetInfo widget;
    widget.id = std::string(id);
    widget.kind = kind;
    widget.label = std::string(label);
    widget.enabled = quira_kit::area_enabled(host);
    widget.rect = rect;
    widget.imgui_id = imgui_id;
    host.widgets().add(std::move(widget));
}

// Margins are listed left, right, top, bottom: of the 44 points, 9 above and 9 below leave 26 for
// the row. Only the top corners are rounded, as the bar's lower edge meets the body.
EdgePanel title_bar_panel(bool square_corners) {
    const float radius = square_corners ? 0.0f : frame_corner_radius;
    return EdgePanel{title_bar_id,          PanelEdge::Top,
                     title_bar_height,      {14.0f, 12.0f, 9.0f, 9.0f},
                     PanelFill::Background, CornerRadii{radius, radius, 0.0f, 0.0f}};
}

// Without vertical margins the content has the full 29 points; rounding is mirrored to the bottom
// corners.
EdgePanel status_bar_panel(bool square_corners) {
    const float radius = square_corners ? 0.0f : frame_corner_radius;
    return EdgePanel{status_bar_id,      PanelEdge::Bottom,
                     status_bar_height,  {14.0f, 12.0f, 0.0f, 0.0f},
                     PanelFill::Surface, CornerRadii{0.0f, 0.0f, radius, radius}};
}

// No exact height, so the panel follows its measured content; compact saves 10 points of margin.
EdgePanel musical_context_panel(bool compact) {
    const float vertical = compact ? 4.0f : 9.0f;
    return EdgePanel{musical_context_id, PanelEdge::Top,
                     std::nullopt,       {22.0f, 22.0f, vertical, vertical},
                     PanelFill::Surface, {}};
}

EdgePanel chord_entry_panel_region(bool compact) {
    const float vertical = compact ? 4.0f : 7.0f;
    return EdgePanel{chord_entry_id,        PanelEdge::Top,
                     std::nullopt,          {22.0f, 22.0f, vertical, vertical},
                     PanelFill::Background, {}};
}

// With 150 points of content and 14 of margins, a regular panel with steps is held at 182, while
// the tight one takes 164, its least height being only 20.
EdgePanel progression_panel(bool has_steps, bool compact, bool tight) {
    return EdgePanel{progression_id,
                     PanelEdge::Bottom,
                     std::nullopt,
                     {22.0f, 22.0f, 7.0f, 7.0f},
                     PanelFill::Surface,
                     {},
                     tight ? fitted_panel_min_height : progression_height(has_steps, compact)};
}

Rect comparison_area(const Rect& content, const Rect& musical_context, const Rect& chord_entry,
                     const Rect& progression) noexcept {
    const float left = content.min.x + 8.0f;
    const float right = content.max.x - 8.0f;
    const float bottom = progression.min.y - 8.0f;
    const float below_chord_entry = chord_entry.max.y + 6.0f;
    // With the progression at 700 the bottom is 692. A chord entry ending at 300 leaves 386, so
    // the top is 306; one ending at 400 leaves only 286, and the top moves up to the musical
    // context. That second choice is not tested against the minimum again.
    const float top = bottom - below_chord_entry >= comparison_min_height
                          ? below_chord_entry
                          : musical_context.max.y + 4.0f;
    return Rect{ImVec2(left, top), ImVec2(right, bottom)};
}

Rect harmony_window_anchor(const Rect& content, const Rect& musical_context,
                           const Rect& progression) noexcept {
    const float top = musical_context.min.y;
    const float above_progression = progression.min.y - 8.0f;
    // A progression at 340 and a top of 44 leave 332 - 44 = 288, under 310, so the area runs over
    // the progression to the content's bottom.
    const float bottom =
        above_progression - top >= comparison_min_height ? above_progression : content.max.y;
    return Rect{ImVec2(content.min.x + 8.0f, top), ImVec2(content.max.x - 8.0f, bottom)};
}

namespace {

// Derived from the panel's id, so each fitted panel remembers its own height; two panels with one
// id would overwrite each other's.
quira_kit::Id content_height_id(std::string_view panel) {
    return quira_kit::Id::of(panel).with("content-height");
}

} // namespace

float PanelLayout::height_of(Host& host, const EdgePanel& panel) {
    if (panel.height) {
        return *panel.height;
    }
    // Before the first measurement the content counts as 0: the regular musical context then has
    // 18 points of margins and takes its minimum of 20 for that frame.
    const float content = host.memory().get<float>(content_height_id(panel.id)).value_or(0.0f);
    return std::max(panel.min_height, content + panel.margin.top + panel.margin.bottom);
}

Rect PanelLayout::panel(Host& host, const EdgePanel& panel, const std::function<void()>& content) {
    // Cut to what is left, so `free_` never turns negative; panels taken last are the first to
    // lose height.
    const float height = std::min(height_of(host, panel), std::max(0.0f, free_.height()));

    Rect rect;
    // Each panel shortens `free_` from its own edge, so call order is stacking order: the first
    // panel taken from an edge is the outermost there.
    if (panel.edge == PanelEdge::Top) {
        rect = Rect{free_.min, ImVec2(free_.max.x, free_.min.y + height)};
        free_.min.y = rect.max.y;
    } else {
        rect = Rect{ImVec2(free_.min.x, free_.max.y - height), free_.max};
        free_.max.y = rect.min.y;
    }

    // The fill has to come from here, since the region's child paints no background of its own.
    const quira_kit::Painter painter = host.painter().owned_by(std::string(panel.id));
    painter.fill_rect(rect, panel.radii, fill_colour(host, panel.fill));
    const float content_height = region(host, panel.id, rect, panel.margin, content);

    // The separator on the inner edge, within the panel's own pixels.
    const quira_kit::Color separator = quira_kit::style_colors(host).separator;
    const float y = panel.edge == PanelEdge::Top ? rect.max.y - 0.5f : rect.min.y + 0.5f;
    painter.line(ImVec2(rect.min.x, y), ImVec2(rect.max.x, y), 1.0f, separator);
    register_workspace_widget(host, panel.id, quira_kit::WidgetKind::Panel, rect);

    // An exact height is returned by `height_of` before the memory is read, so only fitted panels
    // record a measurement.
    if (!panel.height) {
        keep_measured(host, content_height_id(panel.id), content_height,
                      "a panel fits its content");
    }
    return rect;
}

Rect PanelLayout::central(Host& host, std::string_view id, const PanelMargin& margin,
                          const std::function<void()>& content) {
    // Reads the remainder without taking it, so every edge panel must be laid out before this
    // call; one taken later would overlap the centre.
    const Rect rect = free_;
    host.painter()
        .owned_by(std::string(id))
        .fill_rect(rect, {}, fill_colour(host, PanelFill::Background));
    (void)region(host, id, rect, margin, content);
    return rect;
}

} // namespace lutmora::views
