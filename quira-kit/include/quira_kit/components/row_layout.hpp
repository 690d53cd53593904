// Items laid out left to right at the area's cursor, each one ImGui group,
// the whole row one item. ImGui 1.86 places an item only where the cursor
// is and cannot measure it before it is drawn, so a row that wraps decides
// where an item goes from the size that item had in the last frame (kept in
// the host's memory under the row's id): an item whose last width would
// pass the row's right edge starts a new line, unless it is the first of
// its line. When a size differs from last frame's, the row asks for one
// more frame, so a change settles in the next one.
#pragma once

#include <quira_kit/host/geometry.hpp>
#include <quira_kit/host/id.hpp>

#include <imgui.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace quira_kit {

class Host;

struct RowStyle {
    bool wraps = false;
    ImVec2 spacing{8.0f, 4.0f}; // between items of a line, between lines
    // The row's width; none: what the area offers from the cursor.
    std::optional<float> width;
    // The row covers at least this much (a bar as wide as its area).
    ImVec2 min_size{0.0f, 0.0f};
    // Items of a line centred on the line's height (from last frame's sizes).
    bool centre_items = false;
};

class RowLayout {
public:
    RowLayout(Host& host, Id id, const RowStyle& style);
    RowLayout(const RowLayout&) = delete;
    RowLayout& operator=(const RowLayout&) = delete;

    // Draws the next item where the row puts it.
    void item(const std::function<void()>& draw);
    // Ends the row; the cursor moves below it. Returns the row's rectangle.
    Rect finish();

private:
    // The tallest last-frame height of the line that starts at `first`.
    [[nodiscard]] float planned_line_height(std::size_t first) const;
    [[nodiscard]] ImVec2 remembered(std::size_t index) const;

    Host& host_;
    Id id_;
    RowStyle style_;
    std::vector<ImVec2> last_sizes_;
    std::vector<ImVec2> sizes_;
    ImVec2 origin_;
    float right_ = 0.0f;
    float x_ = 0.0f; // where the last item ended
    float line_top_ = 0.0f;
    float line_bottom_ = 0.0f;
    float line_height_ = 0.0f;
    std::size_t in_line_ = 0;
    bool finished_ = false;
};

// Runs `items` with a row and finishes it; returns the row's rectangle.
template <typename Items>
Rect row_layout(Host& host, Id id, const RowStyle& style, Items&& items) {
    RowLayout row(host, id, style);
    items(row);
    return row.finish();
}

} // namespace quira_kit
