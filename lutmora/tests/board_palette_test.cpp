/*
 * Pins the board's colour table for both themes and the arithmetic done on its entries, scaling by
 * a factor and mixing two colours. Expected results are exact 8-bit channels, so a change in
 * rounding, clamping or a pinned table entry fails here.
 */
#include "views/board_palette.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
namespace board_palette_test {

using lutmora::views::board_palette;
using lutmora::views::mix_board_color;
using lutmora::views::scale_color;
using quira_kit::Color;

TEST(BoardPalette, ScalingHalvesEveryChannelAlphaIncluded) {
    // Alpha scales like the other channels: 255 * 0.5 = 127.5, which rounds up to 128.
    EXPECT_EQ(scale_color(board_palette(true)[0], 0.5f), (Color{20, 14, 12, 128}));
}

TEST(BoardPalette, MixingEndsOnEitherColourExactly) {
    for (const bool dark : {true, false}) {
        const auto board = board_palette(dark);
        EXPECT_EQ(mix_board_color(board[8], board[9], 0.0f), board[8]);
        EXPECT_EQ(mix_board_color(board[8], board[9], 1.0f), board[9]);
    }
}

TEST(BoardPalette, ChannelsRoundHalfUpAndStayInRange) {
    struct Case {
        Color colour;
        float factor;
        Color expected;
    };
    // NaN needs its own row because converting it to an integer is undefined, so it has to be
    // caught before the conversion and gives 0.
    const Case cases[] = {
        {{1, 3, 5, 255}, 0.5f, {1, 2, 3, 128}},         // 0.5, 1.5, 2.5 round up
        {{200, 100, 0, 255}, 2.0f, {255, 200, 0, 255}}, // clamped at 255
        {{200, 100, 0, 255}, -1.0f, {0, 0, 0, 0}},      // clamped at 0
        {{200, 100, 0, 255}, std::numeric_limits<float>::quiet_NaN(), {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scale_color(c.colour, c.factor), c.expected);
    }
}

TEST(BoardPalette, TheThemeSwitchesEverySlotAtOnce) {
    const auto dark = board_palette(true);
    const auto light = board_palette(false);
    EXPECT_EQ(dark[2], Color::opaque(0x1C, 0x14, 0x10));
    EXPECT_EQ(light[18], Color::opaque(0xFF, 0xFF, 0xFF));
    for (std::size_t slot = 0; slot < lutmora::views::BoardPalette::slot_count; ++slot) {
        // Giving one slot the same colour in both themes fails here, even if intended.
        EXPECT_NE(dark[slot], light[slot]) << "slot " << slot;
        EXPECT_EQ(dark[slot].a, 255);
    }
}

} // namespace board_palette_test
} // namespace
