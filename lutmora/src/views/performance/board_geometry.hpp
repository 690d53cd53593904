// The fretboard stage's arithmetic: how many fret columns it shows, where
// its window on the neck may start, how tall the board is, and where each
// column and string lies on it. Pure functions of their inputs.
#pragma once

#include <quira_kit/host/geometry.hpp>

#include <cstddef>
#include <cstdint>

namespace lutmora::views {

// Twelve fret columns from this width on, eight below it.
inline constexpr float wide_board_width = 1000.0f;
inline constexpr std::uint8_t wide_board_frets = 12;
inline constexpr std::uint8_t narrow_board_frets = 8;

// The number of fret columns for the stage's available width.
[[nodiscard]] constexpr std::uint8_t visible_fret_count(float available_width) noexcept {
    return available_width >= wide_board_width ? wide_board_frets : narrow_board_frets;
}

// The last fret the window may start at: max(25 − capo − visible, 1).
[[nodiscard]] constexpr std::uint8_t last_first_fret(std::uint8_t capo,
                                                     std::uint8_t visible) noexcept {
    const int last = 25 - static_cast<int>(capo) - static_cast<int>(visible);
    return static_cast<std::uint8_t>(last < 1 ? 1 : last);
}

// `first` clamped into 1..`last_first_fret` (a stored 0 reads as 1).
[[nodiscard]] constexpr std::uint8_t clamp_first_fret(std::uint8_t first, std::uint8_t capo,
                                                      std::uint8_t visible) noexcept {
    const std::uint8_t last = last_first_fret(capo, visible);
    if (first < 1) {
        return 1;
    }
    return first > last ? last : first;
}

// min(base, max(202, available − intent row − spacing − reserve)): base 300
// and reserve 0 in the compact layout, else base 380 and reserve 264.
[[nodiscard]] float board_height(float available_height, float intent_row_height,
                                 float item_spacing, bool compact) noexcept;

// The board's layout inside its rectangle (x0, y0)–(x1, y1).
struct BoardGeometry {
    quira_kit::Rect board;
    std::uint8_t visible = wide_board_frets;
    std::uint8_t first_fret = 1;
    std::uint8_t capo = 0;
    float left = 0.0f;   // x0 + 64: the nut, or the window's first edge
    float right = 0.0f;  // x1 − 14
    float top = 0.0f;    // y0 + 28: string 1
    float bottom = 0.0f; // y1 − 34: string 6
    float column_width = 0.0f;
    float string_spacing = 0.0f;

    [[nodiscard]] static BoardGeometry make(const quira_kit::Rect& board, std::uint8_t visible,
                                            std::uint8_t first_fret, std::uint8_t capo) noexcept;

    // The wood's top and bottom: y0 + 10 and y1 − 16.
    [[nodiscard]] float wood_top() const noexcept { return board.min.y + 10.0f; }
    [[nodiscard]] float wood_bottom() const noexcept { return board.max.y - 16.0f; }
    // String index s (0 = string 6) at top + (5 − s) × spacing.
    [[nodiscard]] float string_y(std::size_t string) const noexcept;
    // The fret column i shows (0: the open column).
    [[nodiscard]] int column_fret(std::size_t column) const noexcept;
    // Whether column i is drawn: the open column always, a fret column while
    // its fret is at most 24 − capo.
    [[nodiscard]] bool column_shown(std::size_t column) const noexcept;
    // The column's centre: x0 + 20 for the open column, else left + (i − 0.5) × w.
    [[nodiscard]] float column_centre(std::size_t column) const noexcept;
};

} // namespace lutmora::views
