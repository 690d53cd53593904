// Child scopes, rows, fixed-size areas and grids.
#include "views/layout.hpp"

#include <base_core/invariant.hpp>

#include <quira_kit/components/button.hpp>
#include <quira_kit/host/widget_registry.hpp>
#include <quira_kit/theme/visuals.hpp>

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace lutmora::views {
namespace {

// The area's right edge moved for the duration of one piece of content.
class RightEdge {
public:
    // The window is captured once, so the destructor restores the same one even if another window
    // is current by then. Both rectangles move together because ImGui widgets measure the width
    // left against either of them.
    explicit RightEdge(float right) : window_(ImGui::GetCurrentWindow()) {
        content_ = window_->ContentRegionRect.Max.x;
        work_ = window_->WorkRect.Max.x;
        window_->ContentRegionRect.Max.x = right;
        window_->WorkRect.Max.x = right;
    }
    ~RightEdge() {
        window_->ContentRegionRect.Max.x = content_;
        window_->WorkRect.Max.x = work_;
    }
    // A copy would put the saved edges back a second time, perhaps while a later edge is in force.
    RightEdge(const RightEdge&) = delete;
    RightEdge& operator=(const RightEdge&) = delete;

private:
    ImGuiWindow* window_;
    float content_ = 0.0f;
    float work_ = 0.0f;
};

// Right after EndGroup the last item is the whole group, so callers must ask before they submit
// anything else; popping an id or the disabled state adds no item.
quira_kit::Rect last_item() {
    return quira_kit::Rect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
}

quira_kit::RowStyle row_style(quira_kit::Host& host, bool wraps) {
    quira_kit::RowStyle style;
    style.wraps = wraps;
    style.spacing = quira_kit::current_style(host)->spacing.item_spacing;
    return style;
}

// What a grid keeps of its columns between frames.
struct GridWidths {
    // The widest cell of each column as measured, before the grid's minimum is applied.
    std::vector<float> widths;
};

} // namespace

quira_kit::Rect child_scope(quira_kit::Host&, const ScopeBuilder& builder,
                            const std::function<void()>& content) {
    // An empty id pushes nothing, and the same test guards the PopID below so that the stack stays
    // balanced. Both ends of the text are passed because a string_view need not end in a null
    // character.
    if (!builder.id.empty()) {
        ImGui::PushID(builder.id.data(), builder.id.data() + builder.id.size());
    }
    if (!builder.enabled) {
        ImGui::BeginDisabled(true);
    }
    ImGui::BeginGroup();
    if (builder.width) {
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        const float left = window->DC.CursorPos.x;
        {
            const RightEdge edge(left + *builder.width);
            content();
        }
        // EndGroup sizes the group from CursorMaxPos, so this must come before it. With left at
        // 100 and a width of 200, content that ends at 180 still gives a scope reaching 300;
        // content that ends at 320 keeps its 320.
        window->DC.CursorMaxPos.x = std::max(window->DC.CursorMaxPos.x, left + *builder.width);
    } else {
        content();
    }
    ImGui::EndGroup();
    if (!builder.enabled) {
        ImGui::EndDisabled();
    }
    if (!builder.id.empty()) {
        ImGui::PopID();
    }
    return last_item();
}

bool keep_measured(quira_kit::Host& host, quira_kit::Id id, float height, std::string_view reason) {
    const std::optional<float> kept = host.memory().get<float>(id);
    // The comparison is with the stored height, not with the last one measured. With 120 kept,
    // 120.4 changes nothing and 120 stays; a later 120.8 is then 0.8 away and replaces it, so slow
    // drift is still noticed.
    if (kept && std::abs(*kept - height) <= 0.5f) {
        return false;
    }
    host.memory().store(id, height);
    // Only the first pass asks for the frame to be laid out again. A height that differs on each
    // pass therefore cannot keep one frame from being finished.
    if (host.pass_index() == 0) {
        host.request_discard(reason);
    } else {
        host.request_repaint();
    }
    return true;
}

quira_kit::Rect row(quira_kit::Host& host, std::string_view id,
                    const std::function<void(quira_kit::RowLayout&)>& items) {
    return quira_kit::row_layout(host, quira_kit::Id::of(id), row_style(host, false), items);
}

quira_kit::Rect wrapping_row(quira_kit::Host& host, std::string_view id,
                             const std::function<void(quira_kit::RowLayout&)>& items) {
    return quira_kit::row_layout(host, quira_kit::Id::of(id), row_style(host, true), items);
}

quira_kit::Rect scroll_area(quira_kit::Host& host, std::string_view id, float height,
                            const std::function<void()>& content) {
    // BeginChild takes a null-terminated name, which a string_view does not promise.
    const std::string name(id);
    // A width of 0 takes the width left. BeginChild returns false when the child is collapsed or
    // fully clipped; the content is then skipped, but EndChild must be called all the same.
    if (ImGui::BeginChild(name.c_str(), ImVec2(0.0f, height))) {
        content();
    }
    ImGui::EndChild();
    quira_kit::WidgetInfo widget;
    widget.id = name;
    widget.kind = quira_kit::WidgetKind::Panel;
    widget.enabled = quira_kit::area_enabled(host);
    widget.rect = quira_kit::Rect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    widget.imgui_id = ImGui::GetItemID();
    host.widgets().add(widget);
    return widget.rect;
}

void vertical_separator(quira_kit::Host& host, const quira_kit::Theme& theme,
                        std::string_view paint_id) {
    // Read before Dummy moves the cursor on. The half point centres the line in its one-point
    // column, and a frame height of 24 gives a line from 3 to 21 below the top.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float height = ImGui::GetFrameHeight();
    ImGui::Dummy(ImVec2(1.0f, height));
    quira_kit::area_painter(host, paint_id)
        .line(ImVec2(at.x + 0.5f, at.y + 3.0f), ImVec2(at.x + 0.5f, at.y + height - 3.0f), 1.0f,
              theme.border);
}

void natural_width(const std::function<void()>& content) {
    // With the edge at the cursor the content sees no width left to stretch into; the old edge
    // returns when this function ends.
    const RightEdge edge(ImGui::GetCursorScreenPos().x);
    content();
}

quira_kit::Rect sized_area(quira_kit::Host&, std::string_view id, ImVec2 size,
                           const std::function<void()>& content) {
    ImGui::PushID(id.data(), id.data() + id.size());
    ImGui::BeginGroup();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 start = window->DC.CursorPos;
    const ImVec2 end(start.x + size.x, start.y + size.y);
    // The last argument intersects the new clip with the current one, so an area scrolled partly
    // out of its parent does not paint outside it.
    ImGui::PushClipRect(start, end, true);
    {
        const RightEdge edge(end.x);
        content();
    }
    ImGui::PopClipRect();
    // Assigned where child_scope only raises it, and set between the content and EndGroup, since
    // the content moves it and the group reads it.
    window->DC.CursorMaxPos = end; // exactly its size, whatever the content took
    ImGui::EndGroup();
    ImGui::PopID();
    return last_item();
}

GridSpec settings_grid(SettingsGrid which) noexcept {
    // The table gives only the id and the spacing; column count and minimum width stay at
    // GridSpec's defaults. A value without a row would return the default spec with no id.
    GridSpec spec;
    for (const SettingsGridRow& row : settings_grids) {
        if (row.grid == which) {
            spec.id = row.id;
            spec.spacing = ImVec2(row.spacing_x, row.spacing_y);
        }
    }
    return spec;
}

Grid::Grid(quira_kit::Host& host, const GridSpec& spec)
    : host_(host), id_(quira_kit::Id::of(spec.id)), spec_(spec) {
    LUTMORA_INVARIANT(spec.columns > 0, "a grid has at least one column");
    if (const std::optional<GridWidths> last = host.memory().get<GridWidths>(id_)) {
        last_widths_ = last->widths;
    }
    // With nothing stored the columns start at 0 and so get the minimum width. The resize also
    // covers a changed column count: two stored widths and three columns leave the third at 0.
    last_widths_.resize(spec.columns, 0.0f);
    widths_.assign(spec.columns, 0.0f);
    // This group stays open until finish() closes it, so finish() has to be called before any
    // enclosing group or window ends.
    ImGui::BeginGroup();
    origin_ = ImGui::GetCursorScreenPos();
    row_top_ = origin_.y;
    row_bottom_ = origin_.y;
}

float Grid::column_left(std::size_t column) const {
    float left = origin_.x;
    for (std::size_t c = 0; c < column; ++c) {
        // Last frame's widths are used so that all rows of this frame line up even if a later cell
        // turns out wider. With the origin at 10, widths of 140 and 90, a minimum of 110 and a
        // spacing of 24, column 1 starts at 174 and column 2 at 308.
        left += std::max(spec_.min_column_width, last_widths_[c]) + spec_.spacing.x;
    }
    return left;
}

void Grid::cell(const std::function<void()>& draw) {
    LUTMORA_INVARIANT(!finished_, "a grid takes no cell after it is finished");
    const std::size_t column = cells_ % spec_.columns;
    // Column 0 opens a new row below the tallest cell so far; the very first cell is left out
    // because the constructor already put the row at the origin.
    if (column == 0 && cells_ > 0) {
        row_top_ = row_bottom_ + spec_.spacing.y;
    }
    ImGui::SetCursorScreenPos(ImVec2(column_left(column), row_top_));
    ImGui::BeginGroup();
    draw();
    ImGui::EndGroup();
    const ImVec2 size = ImGui::GetItemRectSize();
    widths_[column] = std::max(widths_[column], size.x);
    row_bottom_ = std::max(row_bottom_, row_top_ + size.y);
    ++cells_;
}

quira_kit::Rect Grid::finish() {
    LUTMORA_INVARIANT(!finished_, "a grid is finished once");
    finished_ = true;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // The group reaches to the last column's edge even when that column has narrow cells or none.
    // The index is valid because the constructor insists on at least one column.
    const float right = column_left(spec_.columns - 1) +
                        std::max(spec_.min_column_width, last_widths_[spec_.columns - 1]);
    window->DC.CursorMaxPos.x = std::max(window->DC.CursorMaxPos.x, right);
    ImGui::EndGroup();
    const bool same = std::equal(widths_.begin(), widths_.end(), last_widths_.begin(),
                                 [](float a, float b) { return std::abs(a - b) <= 0.5f; });
    // This frame was placed with the old widths, so a change is stored and another frame
    // requested. Within half a point nothing is stored, which lets the repaints stop.
    if (!same) {
        host_.memory().store(id_, GridWidths{widths_});
        host_.request_repaint();
    }
    return last_item();
}

} // namespace lutmora::views
