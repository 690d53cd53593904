// Bench runs in a real window under Xvfb: the probe reads the clear colour
// back, the screenshot is a PNG of the last frame.
#include "options.hpp"
#include "run.hpp"
#include "scene.hpp"

#include <stb_image.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace viewbench {
namespace {
namespace window_run_test {

// Drives the bench end to end: a test builds a command line, turns it into options with
// parse_options, and hands those to run_bench with the scene table and two string streams. Results
// come back as an exit code, as text in the streams, or as PNG and JSON files that the test reads
// back and deletes. The expected colours are exact for probes and loose thresholds for painted
// text. The argument lists hold string views, so a path or probe text built at run time must live
// in a named string until the run is over. The fretboard test runs the bench twice, because the
// first run's dump tells it where the second has to probe.
TEST(WindowRun, TheProbeReadsTheClearColourOfTheMotionScene) {
    const std::vector<std::string_view> arguments{"--scene", "motion",   "--window",
                                                  "--step",  "frames:5", "--probe",
                                                  "5,5",     "--probe",  "100,26"};
    const auto options = parse_options(arguments);
    ASSERT_TRUE(options) << options.error();
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(run_bench(*options, scene_table(), out, err), Exit::Ok) << err.str();
    // The whole stream is compared, so an extra line fails the test as surely as a wrong colour.
    // The lines follow the order of the --probe arguments, and the four numbers after the position
    // are red, green, blue and alpha.
    EXPECT_EQ(out.str(), "probe 5 5 14 15 20 255\nprobe 100 26 79 93 240 255\n");
}

TEST(WindowRun, TheScreenshotIsThePngOfTheLastFrame) {
    // The process id keeps test processes running at the same time from writing over one another's
    // file.
    const std::filesystem::path shot = std::filesystem::temp_directory_path() /
                                       ("viewbench-shot-" + std::to_string(::getpid()) + ".png");
    // A named copy, because the argument list below only views the characters; a view of the
    // temporary that string() returns would dangle.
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
    // The final 4 makes stb_image deliver four bytes per pixel whatever the file holds; `channels`
    // receives the file's own count and is not used for indexing.
    stbi_uc* pixels = stbi_load(path.c_str(), &width, &height, &channels, 4);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 200);
    const auto at = [&](int x, int y) {
        // Rows are stored top to bottom without padding: in the 320 wide picture, pixel (5, 5)
        // starts at byte (5 * 320 + 5) * 4 = 6420.
        return pixels + (y * width + x) * 4;
    };
    // Index 0 is red and index 2 below is blue; 14 and 240 are the same channel values the probe
    // test expects of this scene.
    EXPECT_EQ(at(5, 5)[0], 14);
    EXPECT_EQ(at(210, 26)[2], 240) << "the tween at rest fills the whole track";
    stbi_image_free(pixels);
    std::filesystem::remove(shot);
}

TEST(WindowRun, TheChromeSceneDrawsItsDiscsAndHairline) {
    // Theme and focus change together between the two cases, so a different disc colour cannot be
    // put down to the theme alone. `disc` is expected at 148,29 and `hairline` at 0,100.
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
        // The sums above are rounded to the nearest whole number: 26 + 12.57 gives 39 in the dark
        // theme, 26 + 222.71 gives 249 in the light one.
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
        // The click is listed ahead of the twenty frames, so the colour expected at the probe is
        // that of the switch after it has been turned on, not its starting state.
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

// The title bar's four menu titles, in Chinese, are painted where the dump
// says they are: each title's rectangle holds text-bright pixels over the
// band, and the band right of them holds none. With the Settings dialog
// open the same titles are painted dimmer.
TEST(WindowRun, TheMainMenuSceneShowsItsFourTitles) {
    // Widget ids with the labels the dump must report under zh-CN. The order here is also the
    // order of the brightness values compared at the end.
    const std::vector<std::pair<std::string, std::string>> titles{{"main-menu-file", "文件"},
                                                                  {"main-menu-edit", "编辑"},
                                                                  {"main-menu-view", "视图"},
                                                                  {"main-menu-help", "帮助"}};
    // The brightest channel sum in each title's rectangle, and right of them
    // in the band.
    const auto brightness = [&](std::string_view settings) {
        // Holds one value per title, in the order of `titles`, and then one for the empty part of
        // the band.
        std::vector<int> found;
        const std::string stem = (std::filesystem::temp_directory_path() /
                                  ("viewbench-menu-" + std::to_string(::getpid())))
                                     .string();
        const std::string shot = stem + ".png";
        const std::string dump = stem + ".json";
        // One run writes both files, so the rectangles in the dump describe the same layout as the
        // pixels in the screenshot.
        const std::vector<std::string_view> arguments{
            "--scene", "main-menu", "--window", "--size", "480x200",
            "--lang",  "zh-CN",     "--set",    settings, "--screenshot",
            shot,      "--dump",    dump,       "--step", "frames:4"};
        const auto options = parse_options(arguments);
        // EXPECT rather than ASSERT in this lambda: a fatal assertion returns without a value,
        // which does not compile in a function that returns a vector.
        EXPECT_TRUE(options) << options.error();
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(run_bench(*options, scene_table(), out, err), Exit::Ok) << err.str();

        std::ifstream dumped(dump);
        const Json widgets = Json::parse(dumped)["widgets"];
        int width = 0;
        int height = 0;
        int channels = 0;
        stbi_uc* pixels = stbi_load(shot.c_str(), &width, &height, &channels, 4);
        EXPECT_NE(pixels, nullptr);
        if (pixels == nullptr) {
            // The empty result then fails the size assertion after the two runs, before anything
            // is indexed.
            return found;
        }
        // Coordinates are cut to whole pixels, and the right and bottom edges are exclusive and
        // limited to the picture. A rectangle that covers no pixel gives 0.
        const auto brightest = [&](float x0, float y0, float x1, float y1) {
            int best = 0;
            for (int y = static_cast<int>(y0); y < static_cast<int>(y1) && y < height; ++y) {
                for (int x = static_cast<int>(x0); x < static_cast<int>(x1) && x < width; ++x) {
                    const stbi_uc* p = pixels + (y * width + x) * 4;
                    // The bytes are promoted to int before they are added, so the sum runs from 0
                    // to 765 without wrapping. Alpha is left out.
                    best = std::max(best, p[0] + p[1] + p[2]);
                }
            }
            return best;
        };
        float right = 0.0f;
        for (const auto& [id, label] : titles) {
            const auto widget =
                std::ranges::find_if(widgets, [&](const Json& w) { return w["id"] == id; });
            if (widget == widgets.end()) {
                ADD_FAILURE() << "no title " << id;
                // Skipping a title leaves `found` one value short, so the size assertions below
                // stop the test before values are matched to the wrong titles.
                continue;
            }
            EXPECT_EQ((*widget)["label"], label);
            const Json& rect = (*widget)["rect"];
            const float x0 = rect["x"];
            const float y0 = rect["y"];
            const float x1 = x0 + rect["w"].get<float>();
            found.push_back(brightest(x0, y0, x1, y0 + rect["h"].get<float>()));
            // Keeps the right edge of the rightmost title, whatever order the titles are laid out
            // in.
            right = std::max(right, x1);
        }
        // Starts 8 pixels past the last title and stops 10 short of the 480 pixel width. With
        // `right` at 200 it scans columns 208 to 469 and rows 4 to 39.
        found.push_back(brightest(right + 8.0f, 4.0f, 470.0f, 40.0f));
        stbi_image_free(pixels);
        std::filesystem::remove(shot);
        std::filesystem::remove(dump);
        return found;
    };
    // The two runs differ only in this setting, and they use the same file names, so they must run
    // one after the other.
    const std::vector<int> usable = brightness("settings=0");
    const std::vector<int> dimmed = brightness("settings=1");
    // Four titles and the band make five values; the loop below indexes both vectors and relies on
    // this.
    ASSERT_EQ(usable.size(), titles.size() + 1);
    ASSERT_EQ(dimmed.size(), titles.size() + 1);
    for (std::size_t i = 0; i < titles.size(); ++i) {
        SCOPED_TRACE(titles[i].first);
        EXPECT_GT(usable[i], 450) << "the title's text is painted";
        EXPECT_GT(dimmed[i], 150) << "dimmed, not hidden";
        // The gap must exceed 100: a title that reaches 700 when usable has to stay below 600 when
        // dimmed, and above 150 by the check before.
        EXPECT_LT(dimmed[i] + 100, usable[i]) << "dimmed while Settings is open";
    }
    EXPECT_LT(usable.back(), 200) << "nothing else in the band";
}

TEST(WindowRun, AProbeOutsideTheFrameIsAUsageError) {
    // Columns of a 100 pixel wide frame run from 0 to 99, so x = 100 is the first one outside,
    // while y = 5 is inside. Only x is at fault here.
    const std::vector<std::string_view> arguments{"--scene", "motion",  "--window", "--size",
                                                  "100x100", "--probe", "100,5"};
    const auto options = parse_options(arguments);
    // Parsing accepts the probe; the refusal has to come from run_bench, which compares it with
    // the frame size.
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
        // The first run has no --window, and --dump comes last without a path, so the JSON arrives
        // in the output stream. The list is not const because the second run refills it.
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
        // Must hold before the iterator is dereferenced for the rectangle.
        ASSERT_NE(board, parsed["widgets"].end());
        // x is cut to a whole pixel before 50 is added, while y is cut only after half the height
        // is added: a top of 100.5 and a height of 301 give 251.
        const int x = static_cast<int>((*board)["rect"]["x"].get<float>()) + 50;
        const int y = static_cast<int>((*board)["rect"]["y"].get<float>() +
                                       (*board)["rect"]["h"].get<float>() / 2.0f);
        const std::string probe = std::to_string(x) + "," + std::to_string(y);
        // Size and theme repeat those of the headless run; with another size the board could lie
        // elsewhere and the probe would miss the column.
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

} // namespace window_run_test
} // namespace
} // namespace viewbench
