// The containers that host a view's closure inside another view: child
// scopes, rows (one line, or wrapping), an area of a fixed size, and the
// two-column grids of the settings pages. ImGui 1.86 measures nothing
// before it is drawn, so rows that wrap and grids place their items from
// the sizes those had in the last frame (the kit's rows; the grid keeps its
// column widths the same way), settling in the frame after a change.
#pragma once

#include <quira_kit/components/row_layout.hpp>
#include <quira_kit/host/geometry.hpp>
#include <quira_kit/host/host.hpp>
#include <quira_kit/host/id.hpp>
#include <quira_kit/theme/theme.hpp>

#include <imgui.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace lutmora::views {

// How a child scope is made: an id scope of its own (none: the parent's),
// a fixed width (its content limited to it and the scope at least that
// wide), and whether its widgets are enabled.
struct ScopeBuilder {
    std::string_view id;
    std::optional<float> width;
    bool enabled = true;
};

// Runs `content` in a child scope at the area's cursor; the scope is one
// item. Returns its rectangle.
quira_kit::Rect child_scope(quira_kit::Host& host, const ScopeBuilder& builder,
                            const std::function<void()>& content);
inline quira_kit::Rect child_scope(quira_kit::Host& host, const std::function<void()>& content) {
    return child_scope(host, ScopeBuilder{}, content);
}

// Keeps a height measured this frame under `id` for the next frame's
// layout. When it differs from the one kept (by more than half a point, or
// none was), the frame is laid out once more before it is shown (`reason`
// tells why), or, past that pass, in the next frame. Returns whether it did.
bool keep_measured(quira_kit::Host& host, quira_kit::Id id, float height, std::string_view reason);

// Rows of items left to right: `items` adds each one with `row.item(...)`.
quira_kit::Rect row(quira_kit::Host& host, std::string_view id,
                    const std::function<void(quira_kit::RowLayout&)>& items);
quira_kit::Rect wrapping_row(quira_kit::Host& host, std::string_view id,
                             const std::function<void(quira_kit::RowLayout&)>& items);

// A vertical scroll area `height` high across the available width, its
// content drawn top down; registered as a panel under `id` so that the
// bench and the tests can find it. Returns its rectangle.
quira_kit::Rect scroll_area(quira_kit::Host& host, std::string_view id, float height,
                            const std::function<void()>& content);

// A thin vertical line, one frame high, between two groups of a row;
// painted under `paint_id`.
void vertical_separator(quira_kit::Host& host, const quira_kit::Theme& theme,
                        std::string_view paint_id);

// Runs `content` with the area's right edge at the cursor, so that a widget
// that stretches to the width left (the kit's menu bar) takes only what it
// holds; inside a wrapping row it then wraps only when that does not fit.
void natural_width(const std::function<void()>& content);

// An area of exactly `size` at the area's cursor, its content laid out top
// down from its top-left corner and clipped to it.
quira_kit::Rect sized_area(quira_kit::Host& host, std::string_view id, ImVec2 size,
                           const std::function<void()>& content);

// A grid: cells filled row by row, `columns` to a row; each column as wide
// as its widest cell of the last frame and at least `min_column_width`.
struct GridSpec {
    std::string_view id;
    std::size_t columns = 2;
    float min_column_width = 110.0f;
    ImVec2 spacing{24.0f, 10.0f}; // between columns, between rows
};

// The settings pages' grids: two columns of at least 110.
enum class SettingsGrid : std::uint8_t { GeneralFields, OutputFields, TonePreset, ToneValues };
struct SettingsGridRow {
    SettingsGrid grid;
    std::string_view id;
    float spacing_x;
    float spacing_y;
};
inline constexpr std::array<SettingsGridRow, 4> settings_grids{{
    {SettingsGrid::GeneralFields, "settings-general-fields", 24.0f, 10.0f},
    {SettingsGrid::OutputFields, "settings-output-fields", 24.0f, 10.0f},
    {SettingsGrid::TonePreset, "settings-tone-preset", 24.0f, 10.0f},
    {SettingsGrid::ToneValues, "settings-tone-values", 24.0f, 8.0f},
}};
[[nodiscard]] GridSpec settings_grid(SettingsGrid grid) noexcept;

class Grid {
public:
    Grid(quira_kit::Host& host, const GridSpec& spec);
    Grid(const Grid&) = delete;
    Grid& operator=(const Grid&) = delete;

    // Draws the next cell at the top-left corner of its place.
    void cell(const std::function<void()>& draw);
    // Ends the grid; the cursor moves below it. Returns its rectangle.
    quira_kit::Rect finish();

private:
    [[nodiscard]] float column_left(std::size_t column) const;

    quira_kit::Host& host_;
    quira_kit::Id id_;
    GridSpec spec_;
    std::vector<float> last_widths_;
    std::vector<float> widths_;
    ImVec2 origin_;
    float row_top_ = 0.0f;
    float row_bottom_ = 0.0f;
    std::size_t cells_ = 0;
    bool finished_ = false;
};

// Runs `cells` with a grid and finishes it.
template <typename Cells>
quira_kit::Rect grid(quira_kit::Host& host, const GridSpec& spec, Cells&& cells) {
    Grid layout(host, spec);
    cells(layout);
    return layout.finish();
}

} // namespace lutmora::views
