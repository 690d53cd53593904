// The platform window under a real X server (Xvfb with Mesa's software GL):
// frames drawn and read back, the premultiplied colours on screen, thin
// glyphs drawn at every scaled size, fonts added after the first frame,
// close requests, the worker's wake-up and PNG encoding.
#include <quira_kit/fonts/font_set.hpp>
#include <quira_kit/platform/window.hpp>

#include <SDL.h>
#include <stb_image.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace quira_kit::platform {
namespace {
namespace window_test {

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        WindowDescription description;
        description.title = "window test";
        description.app_id = "com.example.test";
        description.width = 320;
        description.height = 240;
        auto opened = Window::open(host, description);
        ASSERT_TRUE(opened) << opened.error().message();
        window = std::move(*opened);
    }

    Host host;
    std::unique_ptr<Window> window;
};

void expect_near(Color actual, Color expected, int tolerance) {
    EXPECT_NEAR(actual.r, expected.r, tolerance);
    EXPECT_NEAR(actual.g, expected.g, tolerance);
    EXPECT_NEAR(actual.b, expected.b, tolerance);
    EXPECT_NEAR(actual.a, expected.a, tolerance);
}

TEST_F(WindowTest, TheClearColourAndKitShapesReadBack) {
    host.set_clear_color(Color::opaque(14, 15, 20));
    const Color red = Color::opaque(200, 40, 40);
    const Color veil = Color::premultiplied(100, 100, 100, 128); // white-ish at half
    window->pump_events(0.0);
    window->render_frame(0.0, [&](Host& h) {
        h.background_painter().fill_rect(Rect{ImVec2(100, 100), ImVec2(140, 140)}, {}, red);
        h.background_painter().fill_rect(Rect{ImVec2(200, 100), ImVec2(240, 140)}, {}, veil);
    });
    const Pixels pixels = window->read_pixels();
    ASSERT_EQ(pixels.width, 320);
    ASSERT_EQ(pixels.height, 240);
    EXPECT_EQ(pixels.at(5, 5), Color::opaque(14, 15, 20));
    EXPECT_EQ(pixels.at(120, 120), red);
    // Premultiplied source over the clear: 100 + 14 * (1 - 128/255) = 107.
    expect_near(*pixels.at(220, 120), Color::opaque(107, 107, 110), 1);
    EXPECT_EQ(pixels.at(320, 0), std::nullopt);
}

TEST_F(WindowTest, ALoadedImageIsATextureOfTheWindowAndDrawsLinearlyClamped) {
    // Two columns, red and blue: with linear filtering the middle of a
    // stretched copy blends them; clamped, its edges keep their colour.
    const std::uint8_t rgba[] = {255, 0, 0, 255, 0, 0, 255, 255};
    const TextureHandle handle =
        host.load_texture("two-columns", RgbaImage{rgba, 2, 1}, TextureOptions{});
    ASSERT_TRUE(handle.uploaded());
    EXPECT_EQ(handle.name, "two-columns");
    EXPECT_EQ(handle.width, 2u);
    window->render_frame(0.0, [&](Host& h) {
        h.background_painter().draw_list()->AddImage(handle.id, ImVec2(0, 0), ImVec2(200, 20));
    });
    const Pixels pixels = window->read_pixels();
    expect_near(*pixels.at(2, 10), Color::opaque(255, 0, 0), 2);
    expect_near(*pixels.at(197, 10), Color::opaque(0, 0, 255), 2);
    expect_near(*pixels.at(100, 10), Color::opaque(128, 0, 128), 6);
}

TEST_F(WindowTest, FontsAddedLaterAreRebuiltBeforeTheNextFrame) {
    window->render_frame(0.0, [](Host&) { ImGui::Text("first"); });
    ImGuiIO& io = ImGui::GetIO();
    ImFontConfig config;
    config.SizePixels = 26.0f;
    ImFont* large = io.Fonts->AddFontDefault(&config);
    EXPECT_FALSE(io.Fonts->IsBuilt());
    window->render_frame(1.0 / 60.0, [&](Host&) {
        ImGui::PushFont(large);
        ImGui::Text("second");
        ImGui::PopFont();
    });
    EXPECT_TRUE(io.Fonts->IsBuilt());
    EXPECT_NE(io.Fonts->TexID, nullptr);
}

// An underscore drawn at every quarter point from 8.5 (the kit's and the
// program's smallest text) to 28, each in a cell of its own, leaves ink on
// screen: the kit draws most sizes scaled from a baked one, and a glyph row
// thinner than a pixel used to vanish at some of them (11.5 points among
// them, the About dialog's facts). Scaled down, a one-texel row is sampled
// between pixel centres, so its ink is faint at the smallest sizes: at
// least a sixth of the text's white is asked for.
TEST_F(WindowTest, AnUnderscoreDrawsAtEverySizeTheKitDraws) {
    install_fonts(host, std::make_shared<const CjkFont>(), {});
    const FontSet& fonts = *installed_fonts(host);
    host.set_clear_color(Color::opaque(0, 0, 0));
    struct Cell {
        float size;
        ImVec2 at;
    };
    std::vector<Cell> cells;
    for (float size = 8.5f; size <= 28.0f; size += 0.25f) {
        const std::size_t index = cells.size();
        cells.push_back(Cell{size, ImVec2(8.0f + static_cast<float>(index % 10) * 30.0f,
                                          4.0f + static_cast<float>(index / 10) * 26.0f)});
    }
    window->render_frame(0.0, [&](Host& h) {
        for (const Cell& cell : cells) {
            const FontPick pick = fonts.pick(FontFamily::Proportional, cell.size);
            h.background_painter().text(cell.at, pick.font, cell.size, Color::opaque(255, 255, 255),
                                        "_");
        }
    });
    const Pixels pixels = window->read_pixels();
    for (const Cell& cell : cells) {
        SCOPED_TRACE(cell.size);
        const FontPick pick = fonts.pick(FontFamily::Proportional, cell.size);
        const ImFontGlyph* glyph = pick.font->FindGlyphNoFallback('_');
        ASSERT_NE(glyph, nullptr);
        // Where the glyph's ink lies, give or take a pixel.
        const int x0 = static_cast<int>(std::floor(cell.at.x + glyph->X0 * pick.scale)) - 1;
        const int x1 = static_cast<int>(std::ceil(cell.at.x + glyph->X1 * pick.scale)) + 1;
        const int y0 = static_cast<int>(std::floor(cell.at.y + glyph->Y0 * pick.scale)) - 1;
        const int y1 = static_cast<int>(std::ceil(cell.at.y + glyph->Y1 * pick.scale)) + 1;
        int brightest = 0;
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                if (const std::optional<Color> pixel = pixels.at(x, y)) {
                    brightest = std::max(brightest, static_cast<int>(pixel->g));
                }
            }
        }
        EXPECT_GE(brightest, 42) << "no ink in x " << x0 << "-" << x1 << ", y " << y0 << "-" << y1;
    }
}

TEST_F(WindowTest, ACloseRequestClosesUnlessTheFrameCancelsIt) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    ASSERT_TRUE(window->pump_events(0.0));
    const FrameOutcome cancelled = window->render_frame(0.1, [](Host& h) {
        EXPECT_TRUE(h.input().close_requested());
        h.viewport().send(viewport_command::CancelClose{});
    });
    EXPECT_FALSE(window->apply(cancelled));

    SDL_PushEvent(&quit);
    ASSERT_TRUE(window->pump_events(0.0));
    EXPECT_TRUE(window->apply(window->render_frame(0.2, [](Host&) {})));
    EXPECT_TRUE(window->apply(
        window->render_frame(0.3, [](Host& h) { h.viewport().send(viewport_command::Close{}); })));
    EXPECT_FALSE(window->apply(window->render_frame(0.4, [](Host&) {})));
}

TEST_F(WindowTest, ABenchFrameDropsTheCollectedInputButKeepsTheWindowSystemsClose) {
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_a;
    key.key.keysym.scancode = SDL_SCANCODE_A;
    SDL_PushEvent(&key);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    ASSERT_TRUE(window->pump_events(0.0));
    std::size_t keys = 1;
    const FrameOutcome outcome = window->render_frame(
        FrameInput{}, [&](Host& h) { keys = h.input().take_pressed(KeyMatch::plain(SDLK_a)); });
    EXPECT_EQ(keys, 0u);
    EXPECT_TRUE(outcome.close_requested);
    EXPECT_TRUE(window->apply(outcome));
}

TEST_F(WindowTest, AWorkerWakesTheEventWait) {
    window->pump_events(0.0);
    const RepaintNotifier notifier = host.repaint_notifier();
    std::thread worker([notifier] { notifier.notify(); });
    const bool woken = window->pump_events(30.0); // returns at once when woken
    worker.join();
    EXPECT_TRUE(woken);
    EXPECT_TRUE(host.repaint_notifier().take_notice());
}

TEST_F(WindowTest, KeysFromTheWindowBecomeTheFramesPresses) {
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_z;
    key.key.keysym.scancode = SDL_SCANCODE_Z;
    key.key.keysym.mod = KMOD_LCTRL;
    SDL_PushEvent(&key);
    ASSERT_TRUE(window->pump_events(0.0));
    window->render_frame(0.5, [](Host& h) {
        EXPECT_EQ(h.input().count_pressed(KeyMatch::chord(SDLK_z, Modifiers::ctrl())), 1u);
        EXPECT_TRUE(h.viewport().state().focused.has_value()) << "the platform reports focus";
    });
}

TEST_F(WindowTest, TheEventLoopRunsWhileFramesAskAndEndsOnClose) {
    int frames = 0;
    window->run([&](Host& h) {
        ++frames;
        if (frames == 1) {
            h.request_repaint();
        } else if (frames == 2) {
            h.request_repaint_after(0.05);
        } else {
            h.viewport().send(viewport_command::Close{});
        }
    });
    EXPECT_EQ(frames, 3);
}

TEST(FirstWindowArea, AsAskedWhereItFitsElseTheUsableAreaCentred) {
    struct Case {
        const char* what;
        int width;
        int height;
        ScreenArea usable;
        std::optional<ScreenArea> area;
    };
    const Case cases[] = {
        {"fits", 1400, 900, {0, 0, 1600, 1000}, ScreenArea{100, 50, 1400, 900}},
        {"a 1280 x 720 laptop", 1400, 900, {0, 0, 1280, 720}, ScreenArea{0, 0, 1280, 720}},
        {"a 1366 x 768 laptop", 1400, 900, {0, 0, 1366, 768}, ScreenArea{0, 0, 1366, 768}},
        {"under a panel", 1400, 900, {0, 27, 1366, 741}, ScreenArea{0, 27, 1366, 741}},
        {"only too tall", 1000, 900, {0, 0, 1280, 720}, ScreenArea{140, 0, 1000, 720}},
        {"a second display", 1400, 900, {1920, 0, 1280, 1024}, ScreenArea{1920, 62, 1280, 900}},
        {"an empty area", 1400, 900, {0, 0, 0, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(first_window_area(c.width, c.height, c.usable), c.area);
    }
}

// A window asked for more than the screen opens inside its usable area (the
// whole 1280 x 1024 screen of the tests' server, which has no panels).
TEST(WindowFirstSize, AWindowLargerThanTheScreenOpensInsideIt) {
    Host host;
    WindowDescription description;
    description.title = "window test";
    description.width = 4000;
    description.height = 3000;
    auto opened = Window::open(host, description);
    ASSERT_TRUE(opened) << opened.error().message();
    SDL_Rect usable{};
    ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &usable), 0) << SDL_GetError();
    int width = 0;
    int height = 0;
    SDL_GetWindowSize((*opened)->sdl_window(), &width, &height);
    EXPECT_EQ(width, usable.w);
    EXPECT_EQ(height, usable.h);
    int x = -1;
    int y = -1;
    SDL_GetWindowPosition((*opened)->sdl_window(), &x, &y);
    EXPECT_EQ(x, usable.x);
    EXPECT_EQ(y, usable.y);
}

TEST_F(WindowTest, PixelsEncodeAsPng) {
    host.set_clear_color(Color::opaque(14, 15, 20));
    window->render_frame(0.0, [](Host&) {});
    const std::vector<std::uint8_t> png = encode_png(window->read_pixels());
    ASSERT_FALSE(png.empty());
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* decoded = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width,
                                             &height, &channels, 4);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    EXPECT_EQ(decoded[(5 * 320 + 5) * 4 + 2], 20);
    stbi_image_free(decoded);
    EXPECT_TRUE(encode_png(Pixels{}).empty());
}

} // namespace window_test
} // namespace
} // namespace quira_kit::platform
