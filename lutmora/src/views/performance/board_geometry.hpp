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

// The board's height beyond its string spacing: 28 above string 1 (the
// header texts, the fret wires' ends), 34 below string 6 (the fret numbers).
inline constexpr float board_frame_height = 62.0f;
// The string spacing the board's drawing is made for (the note dots, 28
// wide, then just touch), and the least it shrinks to on a short window.
inline constexpr float full_string_spacing = 28.0f;
inline constexpr float min_string_spacing = 20.0f;
inline constexpr float min_board_height = board_frame_height + 5.0f * min_string_spacing;

// What the stage lays out below the board before it has measured it (the
// first frame): 264 points, or none in the compact layout.
[[nodiscard]] constexpr float default_rows_below_board(bool compact) noexcept {
    return compact ? 0.0f : 264.0f;
}

// The board takes what the stage's area leaves once the rows above and
// below it are laid out: min(base, max(floor, available − above − below)),
// `above` the voicing-intent row with the spacing after it, `below` what
// follows the board's bottom edge as it was in the last frame; base 300 in
// the compact layout, else 380, and the floor six strings
// `min_string_spacing` apart.
[[nodiscard]] float board_height(float available_height, float above, float below,
                                 bool compact) noexcept;

// How far the note dots, rings and labels of a cell are scaled: one at the
// full string spacing and above, in proportion below it, so that the dots
// of neighbouring strings never overlap.
[[nodiscard]] constexpr float cell_scale(float string_spacing) noexcept {
    return string_spacing >= full_string_spacing ? 1.0f : string_spacing / full_string_spacing;
}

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
