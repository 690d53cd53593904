/*
 * Holds two constant colour sets and does the channel arithmetic the views use to shade and blend
 * them. Both operations compute in float and pass each result through one rounding and limiting
 * step, so they round alike. Nothing here keeps state.
 */
#include "views/board_palette.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace lutmora::views {
namespace {

// Takes 0xRRGGBB; each narrowing cast keeps only the low byte, so 0x271C17 gives 0x27, 0x1C and
// 0x17.
constexpr quira_kit::Color hex(std::uint32_t rgb) {
    return quira_kit::Color::opaque(static_cast<std::uint8_t>(rgb >> 16),
                                    static_cast<std::uint8_t>(rgb >> 8),
                                    static_cast<std::uint8_t>(rgb));
}

// The position in the list is the slot number that views index by, so both sets must keep the same
// order and length.
constexpr BoardPalette dark_board{{
    hex(0x271C17), hex(0x34251E), hex(0x1C1410), hex(0xD4C6AE), hex(0xECE1CC),
    hex(0x868B96), hex(0xC6CCD6), hex(0xD6D2C6), hex(0xC6A272), hex(0xD6DCE6),
    hex(0x45BCAE), hex(0xF2B64C), hex(0x70AEF5), hex(0xB294FA), hex(0x3EC4A4),
    hex(0x68AAF4), hex(0xF2B64C), hex(0xF07E90), hex(0x0C1014),
}};

constexpr BoardPalette light_board{{
    hex(0x483228), hex(0x583E32), hex(0x36251D), hex(0xE4D8C2), hex(0xF6EFE0),
    hex(0xA4A8B0), hex(0xE0E4EA), hex(0xE6E2D8), hex(0xD6B280), hex(0xE8ECF2),
    hex(0x149488), hex(0xD68A16), hex(0x347CD4), hex(0x885EE2), hex(0x0F886C),
    hex(0x236AC2), hex(0xC2720E), hex(0xC0364E), hex(0xFFFFFF),
}};

std::uint8_t to_channel(float value) noexcept {
    // NaN compares false both ways and lands on 0.
    const float rounded = std::floor(value + 0.5f);
    if (!(rounded > 0.0f)) {
        return 0;
    }
    // Limited before the cast, because converting a float beyond the target's range is undefined.
    return static_cast<std::uint8_t>(std::min(rounded, 255.0f));
}

} // namespace

BoardPalette board_palette(bool dark) noexcept {
    return dark ? dark_board : light_board;
}

quira_kit::Color scale_color(quira_kit::Color colour, float factor) noexcept {
    return {to_channel(static_cast<float>(colour.r) * factor),
            to_channel(static_cast<float>(colour.g) * factor),
            to_channel(static_cast<float>(colour.b) * factor),
            to_channel(static_cast<float>(colour.a) * factor)};
}

// `t` is not limited: outside 0 to 1 it extrapolates, and only the resulting channel is held to
// 0..255.
quira_kit::Color mix_board_color(quira_kit::Color a, quira_kit::Color b, float t) noexcept {
    const auto mix = [t](std::uint8_t x, std::uint8_t y) {
        return to_channel(static_cast<float>(x) * (1.0f - t) + static_cast<float>(y) * t);
    };
    return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), mix(a.a, b.a)};
}

} // namespace lutmora::views
