// The main window's options and clear colour.
#include "shell/native/native_options.hpp"

#include <gtest/gtest.h>

namespace {
namespace native_options_test {

using lutmora::shell::native_options;

TEST(NativeOptions, DescribeTheProgramsWindow) {
    const lutmora::shell::NativeOptions options = native_options();
    EXPECT_EQ(options.window.title, "Lutmora");
    EXPECT_EQ(options.window.app_id, "com.velmorsoftware.lutmora");
    EXPECT_EQ(options.window.width, 1400);
    EXPECT_EQ(options.window.height, 900);
    EXPECT_EQ(options.minimum_width, 800);
    EXPECT_EQ(options.minimum_height, 640);
    EXPECT_TRUE(options.window.transparent);
    EXPECT_FALSE(options.window.decorated) << "the program draws its own title bar";
    EXPECT_TRUE(options.window.resizable);
    // An assertion that ends the test, since the lines below dereference the pointer.
    ASSERT_NE(options.icon, nullptr);
    // Compares the images by content, not by address, so a separately decoded icon counts as
    // equal.
    EXPECT_EQ(*options.icon, lutmora::shell::decode_product_icon());
    EXPECT_EQ(options.icon->width, 128u);
    EXPECT_EQ(options.icon->height, 128u);
}

// Each colour channel is scaled by the alpha while the alpha itself stays 180. The window is
// requested as transparent, so this colour is blended with what lies behind it.
TEST(NativeOptions, TheClearColourIsPremultiplied) {
    // 12 · 180 / 255 = 8.47: what an opaque window shows of the colour.
    EXPECT_EQ(lutmora::shell::window_clear_color(), quira_kit::Color::premultiplied(8, 8, 8, 180));
}

} // namespace native_options_test
} // namespace
