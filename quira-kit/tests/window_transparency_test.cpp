// The window opened transparent where the X server offers an alpha visual
// (Xvfb's compositing extension does), opaque where it offers none: the
// window's visual read back from the server, and its pixels' alpha.
#include <quira_kit/components/window_chrome.hpp>
#include <quira_kit/platform/window.hpp>

#include <gtest/gtest.h>

#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <optional>
#include <string_view>

namespace quira_kit::platform {
namespace {
namespace window_transparency_test {

// Set for the run against a server without compositing (see CMakeLists).
bool server_lacks_alpha_visuals() {
    const char* extra = std::getenv("XVFB_EXTRA_ARGS");
    return extra != nullptr &&
           std::string_view(extra).find("-extension Composite") != std::string_view::npos;
}

int visual_depth(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return 0;
    }
    XWindowAttributes attributes;
    XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes);
    return attributes.depth;
}

// What a window asked to be transparent, or not, turned out to be: its
// own report, its X visual's depth, and the pixels of a frame with an
// opaque and a half-transparent square on a transparent clear colour.
struct Opened {
    bool transparent = false;
    int depth = 0;
    Pixels pixels;
};

std::optional<Opened> open_and_draw(bool transparent) {
    Host host;
    WindowDescription description = viewport_with_title("transparency test");
    description.transparent = transparent;
    description.width = 200;
    description.height = 150;
    auto window = Window::open(host, description);
    if (!window) {
        ADD_FAILURE() << window.error().message();
        return std::nullopt;
    }
    host.set_clear_color(Color::transparent());
    (*window)->render_frame(0.0, [](Host& h) {
        h.background_painter().fill_rect(Rect{ImVec2(20, 20), ImVec2(60, 60)}, {},
                                         Color::opaque(200, 40, 40));
        h.background_painter().fill_rect(Rect{ImVec2(100, 20), ImVec2(140, 60)}, {},
                                         Color::premultiplied(100, 0, 0, 128));
    });
    return Opened{(*window)->transparent(), visual_depth((*window)->sdl_window()),
                  (*window)->read_pixels()};
}

TEST(WindowTransparency, AnAlphaVisualKeepsThePixelsAlpha) {
    if (server_lacks_alpha_visuals()) {
        GTEST_SKIP() << "this server offers no alpha visual";
    }
    const std::optional<Opened> opened = open_and_draw(true);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->transparent);
    EXPECT_EQ(opened->depth, 32);
    EXPECT_EQ(opened->pixels.at(5, 5), Color::transparent()) << "the clear colour's alpha is kept";
    EXPECT_EQ(opened->pixels.at(40, 40), Color::opaque(200, 40, 40));
    EXPECT_EQ(opened->pixels.at(120, 40), Color::premultiplied(100, 0, 0, 128))
        << "premultiplied over transparent";
}

TEST(WindowTransparency, NotAskedForTheWindowIsOpaque) {
    const std::optional<Opened> opened = open_and_draw(false);
    ASSERT_TRUE(opened);
    EXPECT_FALSE(opened->transparent);
    EXPECT_EQ(opened->depth, 24);
    EXPECT_EQ(opened->pixels.at(5, 5)->a, 255) << "no alpha reaches the screen";
}

TEST(WindowWithoutAlphaVisual, OpensOpaqueAndDraws) {
    if (!server_lacks_alpha_visuals()) {
        GTEST_SKIP() << "runs against a server without compositing";
    }
    const std::optional<Opened> opened = open_and_draw(true);
    ASSERT_TRUE(opened);
    EXPECT_FALSE(opened->transparent);
    EXPECT_EQ(opened->depth, 24);
    EXPECT_EQ(opened->pixels.at(40, 40), Color::opaque(200, 40, 40));
    EXPECT_EQ(opened->pixels.at(5, 5)->a, 255);
}

} // namespace window_transparency_test
} // namespace
} // namespace quira_kit::platform
