// The fixed colours every fretboard drawing of the window takes (the
// fretboard stage, the voicing cards, the key palette): one set of 19, in a
// dark and a light variant that follows the kit theme's dark flag, and the
// two operations the views apply to them.
#pragma once

#include <quira_kit/host/color.hpp>

#include <array>
#include <cstddef>

namespace lutmora::views {

struct BoardPalette {
    // Slot roles: 0 wood, 1 light grain band, 2 dark wood (head column),
    // 3 binding, 4 nut and string names, 5 fret wire, 6 fret-wire highlight,
    // 7 inlays, 8 wound string, 9 plain string, 10 root tone and lowest
    // sounding string, 11 third and fretted marker, 12 fifth, 13 other chord
    // tones, 14 open-string marker, 15-17 further fretboard views, 18 text
    // on a note dot.
    static constexpr std::size_t slot_count = 19;
    std::array<quira_kit::Color, slot_count> slots{};

    [[nodiscard]] constexpr quira_kit::Color operator[](std::size_t slot) const {
        return slots[slot];
    }
};

// The variant for the theme's dark flag; a value built when a view draws.
[[nodiscard]] BoardPalette board_palette(bool dark) noexcept;

// Every channel, alpha included, times `factor`: a colour scaled below 1
// is drawn partly transparent. Each channel is rounded by adding 0.5 and
// truncating, limited to 0..255.
[[nodiscard]] quira_kit::Color scale_color(quira_kit::Color colour, float factor) noexcept;

// a·(1 − t) + b·t on each of the four channels, rounded as `scale_color`.
[[nodiscard]] quira_kit::Color mix_board_color(quira_kit::Color a, quira_kit::Color b,
                                               float t) noexcept;

} // namespace lutmora::views
