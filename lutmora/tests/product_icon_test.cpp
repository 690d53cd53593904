// The product icon stored in the program.
#include "shell/product_icon.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {
namespace product_icon_test {

TEST(ProductIcon, IsAnEightBitRgbaPngThatDecodesTo128Squared) {
    const auto png = lutmora::shell::product_icon_png();
    // The PNG signature, then IHDR: width, height, bit depth, colour type,
    // compression, filter and interlace method.
    ASSERT_GT(png.size(), 33U);
    constexpr std::array<std::uint8_t, 8> signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    EXPECT_TRUE(std::equal(signature.begin(), signature.end(), png.begin()));
    EXPECT_EQ(png[24], 8) << "bit depth";
    EXPECT_EQ(png[25], 6) << "colour type RGBA";
    EXPECT_EQ(png[28], 0) << "not interlaced";

    const lutmora::shell::ProductIcon icon = lutmora::shell::decode_product_icon();
    EXPECT_EQ(icon.width, 128U);
    EXPECT_EQ(icon.height, 128U);
    EXPECT_EQ(icon.rgba.size(), 65'536U);
    // The mark is drawn on a transparent canvas: both kinds of pixel occur.
    bool transparent = false;
    bool opaque = false;
    for (std::size_t at = 3; at < icon.rgba.size(); at += 4) {
        transparent = transparent || icon.rgba[at] == 0;
        opaque = opaque || icon.rgba[at] == 255;
    }
    EXPECT_TRUE(transparent && opaque);
    EXPECT_EQ(lutmora::shell::decode_product_icon(), icon);
}

TEST(ProductIcon, BytesThatAreNoPngDoNotDecode) {
    const auto png = lutmora::shell::product_icon_png();
    const std::vector<std::uint8_t> truncated(png.begin(), png.begin() + 40);
    const std::vector<std::uint8_t> text{'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
    EXPECT_EQ(lutmora::shell::decode_png_rgba({}), std::nullopt);
    EXPECT_EQ(lutmora::shell::decode_png_rgba(truncated), std::nullopt);
    EXPECT_EQ(lutmora::shell::decode_png_rgba(text), std::nullopt);
}

} // namespace product_icon_test
} // namespace
