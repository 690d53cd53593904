// Bench runs in a real window under Xvfb: the probe reads the clear colour
// back, the screenshot is a PNG of the last frame.
#include "options.hpp"
#include "run.hpp"
#include "scene.hpp"

#include <stb_image.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace viewbench {
namespace {

TEST(WindowRun, TheProbeReadsTheClearColourOfTheMotionScene) {
    const std::vector<std::string_view> arguments{"--scene", "motion",   "--window",
                                                  "--step",  "frames:5", "--probe",
                                                  "5,5",     "--probe",  "100,26"};
    const auto options = parse_options(arguments);
    ASSERT_TRUE(options) << options.error();
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(run_bench(*options, scene_table(), out, err), Exit::Ok) << err.str();
    EXPECT_EQ(out.str(), "probe 5 5 14 15 20 255\nprobe 100 26 79 93 240 255\n");
}

TEST(WindowRun, TheScreenshotIsThePngOfTheLastFrame) {
    const std::filesystem::path shot = std::filesystem::temp_directory_path() /
                                       ("viewbench-shot-" + std::to_string(::getpid()) + ".png");
    const std::string path = shot.string();
    const std::vector<std::string_view> arguments{"--scene", "motion",  "--window",
                                                  "--size",  "320x200", "--screenshot",
                                                  path,      "--step",  "frames:12"};
    const auto options = parse_options(arguments);
    ASSERT_TRUE(options) << options.error();
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(run_bench(*options, scene_table(), out, err), Exit::Ok) << err.str();

    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* pixels = stbi_load(path.c_str(), &width, &height, &channels, 4);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 200);
    const auto at = [&](int x, int y) {
        return pixels + (y * width + x) * 4;
    };
    EXPECT_EQ(at(5, 5)[0], 14);
    EXPECT_EQ(at(210, 26)[2], 240) << "the tween at rest fills the whole track";
    stbi_image_free(pixels);
    std::filesystem::remove(shot);
}

TEST(WindowRun, TheChromeSceneDrawsItsDiscsAndHairline) {
    struct Case {
        const char* theme;
        const char* focused;
        const char* disc;
        const char* hairline;
    };
    // The hairline is white at about 10 % over the canvas: 26 + 14 * 229 / 255
    // in the dark theme, 26 + 248 * 229 / 255 in the light one.
    for (const Case& c : {Case{"dark", "focused=1", "255 95 87", "39 39 44"},
                          Case{"light", "focused=0", "85 85 92", "249 250 252"}}) {
        SCOPED_TRACE(c.theme);
        const std::vector<std::string_view> arguments{
            "--scene", "chrome",  "--window", "--size", "320x200", "--theme", c.theme,
            "--set",   c.focused, "--probe",  "148,29", "--probe", "0,100"};
        const auto options = parse_options(arguments);
        ASSERT_TRUE(options) << options.error();
        std::ostringstream out;
        std::ostringstream err;
        ASSERT_EQ(run_bench(*options, scene_table(), out, err), Exit::Ok) << err.str();
        EXPECT_EQ(out.str(), std::string("probe 148 29 ") + c.disc + " 255\nprobe 0 100 " +
                                 c.hairline + " 255\n");
    }
}

TEST(WindowRun, TheWidgetsSceneShowsTheSwitchTurnedOn) {
    struct Case {
        const char* theme;
        const char* track; // left of the knob, on the track
    };
    // Off, the track is the surface washed with the border; on, the accent.
    for (const Case& c : {Case{"dark", "79 93 240"}, Case{"light", "67 83 255"}}) {
        SCOPED_TRACE(c.theme);
        const std::vector<std::string_view> arguments{
            "--scene", "widgets", "--window",           "--size", "1000x640",  "--theme",
            c.theme,   "--step",  "click:toggle-label", "--step", "frames:20", "--probe",
            "78,56"};
        const auto options = parse_options(arguments);
        ASSERT_TRUE(options) << options.error();
        std::ostringstream out;
        std::ostringstream err;
        ASSERT_EQ(run_bench(*options, scene_table(), out, err), Exit::Ok) << err.str();
        EXPECT_EQ(out.str(), std::string("probe 78 56 ") + c.track + " 255\n");
    }
}

TEST(WindowRun, AProbeOutsideTheFrameIsAUsageError) {
    const std::vector<std::string_view> arguments{"--scene", "motion",  "--window", "--size",
                                                  "100x100", "--probe", "100,5"};
    const auto options = parse_options(arguments);
    ASSERT_TRUE(options);
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(run_bench(*options, scene_table(), out, err), Exit::Usage);
    EXPECT_EQ(err.str(), "viewbench: probe 100,5 lies outside the 100x100 frame\n");
}

// The fretboard's head column, slot 2 of the board palette, at x0 + 50 and
// mid-height of the board the headless run registered.
TEST(WindowRun, TheFretboardsHeadColumnTakesTheDarkWood) {
    struct Case {
        const char* theme;
        const char* wood;
    };
    for (const Case& c : {Case{"dark", "28 20 16"}, Case{"light", "54 37 29"}}) {
        SCOPED_TRACE(c.theme);
        std::vector<std::string_view> arguments{"--scene", "fretboard", "--size", "1600x1000",
                                                "--theme", c.theme,     "--dump"};
        auto options = parse_options(arguments);
        ASSERT_TRUE(options) << options.error();
        std::ostringstream dump;
        std::ostringstream err;
        ASSERT_EQ(run_bench(*options, scene_table(), dump, err), Exit::Ok) << err.str();
        const Json parsed = Json::parse(dump.str());
        const auto board = std::find_if(parsed["widgets"].begin(), parsed["widgets"].end(),
                                        [](const Json& w) { return w["id"] == "fretboard"; });
        ASSERT_NE(board, parsed["widgets"].end());
        const int x = static_cast<int>((*board)["rect"]["x"].get<float>()) + 50;
        const int y = static_cast<int>((*board)["rect"]["y"].get<float>() +
                                       (*board)["rect"]["h"].get<float>() / 2.0f);
        const std::string probe = std::to_string(x) + "," + std::to_string(y);
        arguments = {"--scene",  "fretboard", "--size",   "1600x1000", "--theme", c.theme,
                     "--window", "--step",    "frames:3", "--probe",   probe};
        options = parse_options(arguments);
        ASSERT_TRUE(options) << options.error();
        std::ostringstream out;
        ASSERT_EQ(run_bench(*options, scene_table(), out, err), Exit::Ok) << err.str();
        EXPECT_EQ(out.str(),
                  "probe " + std::to_string(x) + " " + std::to_string(y) + " " + c.wood + " 255\n");
    }
}

} // namespace
} // namespace viewbench
