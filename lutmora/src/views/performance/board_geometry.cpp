// The fretboard stage's arithmetic.
#include "views/performance/board_geometry.hpp"

#include <algorithm>

namespace lutmora::views {
namespace {

// Lays the board out in screen coordinates: the height is settled first, make then fixes the edges
// and spacings from the resulting rectangle, and the accessors derive each column and string from
// those stored values.
constexpr float compact_base = 300.0f;
constexpr float roomy_base = 380.0f;

} // namespace

float board_height(float available_height, float above, float below, bool compact) noexcept {
    const float base = compact ? compact_base : roomy_base;
    // The floor is applied before the cap: 500 available with 40 above and 400 below leaves 60,
    // which is raised to 162.
    return std::min(base, std::max(min_board_height, available_height - above - below));
}

BoardGeometry BoardGeometry::make(const quira_kit::Rect& board, std::uint8_t visible,
                                  std::uint8_t first_fret, std::uint8_t capo) noexcept {
    BoardGeometry g;
    g.board = board;
    g.visible = visible;
    g.first_fret = first_fret;
    g.capo = capo;
    g.left = board.min.x + 64.0f;
    g.right = board.max.x - 14.0f;
    g.top = board.min.y + 28.0f;
    g.bottom = board.max.y - 34.0f;
    // A count of zero is taken as one, so the division stays finite.
    g.column_width = (g.right - g.left) / static_cast<float>(std::max<std::uint8_t>(visible, 1));
    g.string_spacing = (g.bottom - g.top) / 5.0f;
    return g;
}

float BoardGeometry::string_y(std::size_t string) const noexcept {
    return top + (5.0f - static_cast<float>(string)) * string_spacing;
}

int BoardGeometry::column_fret(std::size_t column) const noexcept {
    if (column == 0) {
        return 0;
    }
    // With first_fret 5, column 1 shows fret 5 and column 8 fret 12.
    return static_cast<int>(first_fret) - 1 + static_cast<int>(column);
}

bool BoardGeometry::column_shown(std::size_t column) const noexcept {
    return column == 0 || column_fret(column) <= 24 - static_cast<int>(capo);
}

float BoardGeometry::column_centre(std::size_t column) const noexcept {
    if (column == 0) {
        return board.min.x + 20.0f;
    }
    return left + (static_cast<float>(column) - 0.5f) * column_width;
}

} // namespace lutmora::views
