// Bench runs, headless: the motion scene's dump, and a small test scene that
// shows what each step does to a widget and what each dump section carries.
#include "options.hpp"
#include "run.hpp"
#include "scene.hpp"
#include "scenes.hpp"

#include <quira_kit/host/painter.hpp>
#include <quira_kit/i18n/active_language.hpp>
#include <quira_kit/icons/icon.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <sstream>
#include <string>
#include <vector>

namespace viewbench {
namespace {
namespace run_test {

using namespace quira_kit;

// Runs the bench headless and checks exit code, error text and JSON dump. The run helper adds
// --dump, parses the arguments, gives run_bench two string streams and parses the output when the
// exit is Ok. Tests then find widgets by id, paint records by owner and a scene's own values under
// memory. They use the program's scenes, or the panel scene defined here, which counts what steps
// do to it. Expected frame numbers include the frame that draws a widget before a first pointer
// step can find it.
struct Result {
    Exit exit;
    Json dump;
    std::string out;
    std::string err;
};

// --dump goes last and so has no path, which sends the JSON to the out stream. A test can pass its
// own scene table in place of the program's.
Result run(std::vector<std::string_view> arguments,
           std::span<const SceneRow> scenes = scene_table()) {
    arguments.insert(arguments.end(), {"--dump"});
    const auto options = parse_options(arguments);
    EXPECT_TRUE(options) << options.error();
    std::ostringstream out;
    std::ostringstream err;
    const Exit exit = run_bench(*options, scenes, out, err);
    Result result{exit, Json(), out.str(), err.str()};
    // Parsing text that is no JSON would throw, so on any other exit the dump stays null and err
    // tells what happened.
    if (exit == Exit::Ok) {
        result.dump = Json::parse(result.out);
    }
    return result;
}

TEST(MotionScene, HalfwayThroughTheTweenAFrameIsStillAskedFor) {
    const Result result = run({"--scene", "motion", "--step", "frames:5"});
    ASSERT_EQ(result.exit, Exit::Ok) << result.err;
    EXPECT_EQ(result.dump["memory"]["motion-tween"], 0.875);
    // now asks for a frame at once and after_s for one later; null means that no later one is due.
    EXPECT_EQ(result.dump["repaint"], (Json{{"now", true}, {"after_s", nullptr}}));
    const Json& widget = result.dump["widgets"][0];
    EXPECT_EQ(widget["id"], "motion-tween");
    EXPECT_EQ(widget["kind"], "progress-indicator");
    // The widget must report the same number as the tween in memory, since the two could drift
    // apart.
    EXPECT_EQ(widget["value"], 0.875);
    EXPECT_FALSE(result.dump.contains("paint")) << "paint records only with --paint";
}

// Seven frames more than in the test above bring the tween to its end. Any repaint request left at
// that point would keep an idle window drawing.
TEST(MotionScene, AtRestNoFrameIsAskedFor) {
    const Result result = run({"--scene", "motion", "--step", "frames:12"});
    ASSERT_EQ(result.exit, Exit::Ok) << result.err;
    EXPECT_EQ(result.dump["memory"]["motion-tween"], 1.0);
    EXPECT_EQ(result.dump["repaint"], (Json{{"now", false}, {"after_s", nullptr}}));
}

TEST(MotionScene, PaintRecordsNameTheirOwner) {
    const Result result = run({"--scene", "motion", "--paint", "--step", "frames:5"});
    ASSERT_EQ(result.exit, Exit::Ok) << result.err;
    const Json& paint = result.dump["paint"];
    ASSERT_EQ(paint.size(), 2u);
    EXPECT_EQ(paint[1]["owner"], "motion-tween");
    EXPECT_EQ(paint[1]["op"], "fill-rect");
    // The geometry is left, top, right and bottom: the fill starts at 20 and 0.875 of 200 is 175,
    // so it ends at 195.
    EXPECT_EQ(paint[1]["geometry"], (Json{20, 20, 195, 32})) << "175 of the track's 200";
    EXPECT_EQ(paint[1]["colour"], (Json{79, 93, 240, 255}));
    EXPECT_EQ(paint[1]["radii"], (Json{6, 6, 6, 6}));
    EXPECT_EQ(paint[1]["width"], 0);
}

// Two frames leave the tween short of its end, as even five do in the first test. The value can
// reach 1 only if the wait itself runs the frames that are due.
TEST(MotionScene, WaitingRunsFramesOnlyWhileSomethingMoves) {
    const Result result = run({"--scene", "motion", "--step", "frames:2", "--step", "wait:1"});
    ASSERT_EQ(result.exit, Exit::Ok) << result.err;
    EXPECT_EQ(result.dump["memory"]["motion-tween"], 1.0);
    EXPECT_EQ(result.dump["repaint"]["now"], false);
}

// The kit's texts in a language, drawn with the kit's fonts: the labels
// carry the texts, the fonts section the families and any missing glyph.
Json labels_of(const Json& dump) {
    // Keyed by id: if two widgets share one, the later label replaces the earlier.
    Json labels = Json::object();
    for (const Json& widget : dump["widgets"]) {
        labels[widget["id"].get<std::string>()] = widget["label"];
    }
    return labels;
}

TEST(TextsScene, EachLanguagesTextsAndTheLocalesRead) {
    struct Case {
        std::string_view language;
        std::vector<std::pair<std::string, std::string>> labels;
    };
    // Each language lists a few ids only. The summary shows that word order follows the language,
    // with the total first in Japanese and the range first in German. Placeholders such as
    // {product} stay unfilled in this scene.
    const Case cases[] = {
        {"ja",
         {{"dialog-19", "情報をコピー"},
          {"page-summary", "57 件中 1–20 件"},
          {"dialog-0", "閉じる"}}},
        {"de", {{"dialog-19", "Infos kopieren"}, {"page-summary", "1–20 von 57"}}},
        {"zh-CN",
         {{"dialog-0", "关闭"},
          {"dialog-6", "已复制"},
          {"dialog-28", "切换到“{target}”前是否保存更改？"}}},
        {"en", {{"dialog-14", "About {product}"}, {"page-summary", "1–20 of 57"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language));
        const Result result = run({"--scene", "texts", "--lang", c.language});
        ASSERT_EQ(result.exit, Exit::Ok) << result.err;
        const Json labels = labels_of(result.dump);
        for (const auto& [id, text] : c.labels) {
            EXPECT_EQ(labels[id], text) << id;
        }
        EXPECT_EQ(result.dump["memory"]["language"], c.language);
        EXPECT_EQ(result.dump["fonts"]["missing_glyphs"], Json::array());
    }

    // The locale rows do not depend on the language of the run, so a single run in the default
    // language serves them all.
    const Json labels = labels_of(run({"--scene", "texts"}).dump);
    // For Chinese a script outweighs the region: zh-Hans-TW gives zh-CN although zh_TW gives
    // zh-Hant. Encoding and modifier endings are dropped, as in de_DE@euro. The rows giving none
    // are the C and posix locales, a subtag of nine letters where a language tag allows eight,
    // Chinese in Latin script, and a language that is not known.
    const std::pair<std::string, std::string> locales[] = {
        {"zh_CN.UTF-8", "zh-CN"}, {"zh", "zh-CN"},
        {"zh-Hans-TW", "zh-CN"},  {"zh_TW", "zh-Hant"},
        {"zh-HK", "zh-Hant"},     {"zh-Hant", "zh-Hant"},
        {"de_DE@euro", "de"},     {"C", "none"},
        {"posix", "none"},        {"C.UTF-8", "none"},
        {"en-abcdefghi", "none"}, {"zh-Latn", "none"},
        {"xx_YY", "none"},
    };
    for (const auto& [locale, code] : locales) {
        EXPECT_EQ(labels["locale-" + locale], code) << locale;
    }
}

TEST(TextsScene, TheFontsSectionListsEachFamilyWithTheCjkFontLast) {
    const Result result = run({"--scene", "texts", "--lang", "zh-CN"});
    ASSERT_EQ(result.exit, Exit::Ok) << result.err;
    const Json& fonts = result.dump["fonts"];
    ASSERT_EQ(fonts["families"].size(), 4u);
    const char* names[] = {"proportional", "monospace", "quira-button", "quira-emphasis"};
    for (std::size_t i = 0; i < 4; ++i) {
        const Json& family = fonts["families"][i];
        EXPECT_EQ(family["name"], names[i]);
        // The two checks belong together: the first puts the CJK font at the end, the second rules
        // out another copy earlier in the list.
        EXPECT_EQ(family["fonts"].back(), "quira-cjk");
        EXPECT_EQ(std::ranges::count(family["fonts"], Json("quira-cjk")), 1);
        EXPECT_EQ(family["sizes"], (Json{13, 22}));
    }
    // This path ties the test to the machine: it passes only where the Noto file is installed
    // there and is the one chosen.
    EXPECT_EQ(fonts["cjk_source"], "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
    EXPECT_EQ(fonts["missing_glyphs"], Json::array());
}

TEST(TextsScene, WithoutTheKitsFontsTheMissingGlyphsAreListed) {
    // The language alone, no font set-up.
    constexpr PrepareFn language_only = [](Host& host,
                                           const Options&) -> std::optional<std::string> {
        set_language(host, Language::zh_cn);
        return std::nullopt;
    };
    // Same scene name and drawing function as in the program's table, but with the set-up above,
    // so that the run differs in its fonts alone.
    constexpr std::array<SceneRow, 1> bare{{{"texts", scenes::texts, language_only}}};
    const Result result = run({"--scene", "texts", "--lang", "zh-CN"}, bare);
    ASSERT_EQ(result.exit, Exit::Ok) << result.err;
    const Json& fonts = result.dump["fonts"];
    EXPECT_EQ(fonts["families"], Json::array());
    EXPECT_EQ(fonts["cjk_source"], nullptr);
    // dialog-14 is the About text, and the code points are listed in the order in which they are
    // read.
    const Json& first = fonts["missing_glyphs"][0];
    EXPECT_EQ(first["id"], "dialog-14");
    EXPECT_EQ(first["code_points"], (Json{"U+5173", "U+4E8E"})) << "关于";
}

TEST(TextsScene, AGivenTextIsBakedAndDrawnInEveryFamilyAndSize) {
    // "龘" is outside the common set and the kit's catalogs: it draws only
    // because the scene hands the text to the font set-up.
    const std::string text = "第 3 弦：龘\nE2 · 调内";
    // The joined string is a temporary that lives until run returns, which is as long as the view
    // of it in the argument list is used.
    const Result result = run({"--scene", "texts", "--lang", "zh-CN", "--set", "text=" + text});
    ASSERT_EQ(result.exit, Exit::Ok) << result.err;
    const Json labels = labels_of(result.dump);
    for (const char* family : {"proportional", "monospace", "quira-button", "quira-emphasis"}) {
        for (const char* size : {"13", "22"}) {
            EXPECT_EQ(labels[std::string("text-") + family + "-" + size], text)
                << family << " " << size;
        }
    }
    EXPECT_EQ(result.dump["fonts"]["missing_glyphs"], Json::array());
    EXPECT_FALSE(labels_of(run({"--scene", "texts", "--lang", "zh-CN"}).dump)
                     .contains("text-proportional-13"))
        << "no text given, none drawn";
}

// "xx" has the form of a language code, so parse_options lets it through and the refusal comes
// from the run, with the program's name in front.
TEST(TextsScene, ALanguageTheKitDoesNotSpeakIsAUsageError) {
    const Result result = run({"--scene", "texts", "--lang", "xx"});
    EXPECT_EQ(result.exit, Exit::Usage);
    EXPECT_EQ(result.err, "viewbench: the texts scene speaks no language \"xx\"\n");
}

// The printable ASCII range in every family at every listed size, and no
// character of it missing from the kit's fonts.
TEST(AsciiScene, EveryFamilyAndSizeShowsTheWholeRange) {
    const Result result = run({"--scene", "ascii"});
    ASSERT_EQ(result.exit, Exit::Ok) << result.err;
    std::string range;
    // Ends at 126, below the top of a signed char, so the counter cannot overflow; the range has
    // 95 characters.
    for (char c = ' '; c <= '~'; ++c) {
        range.push_back(c);
    }
    const Json labels = labels_of(result.dump);
    for (const char* family : {"proportional", "monospace", "quira-button", "quira-emphasis"}) {
        for (const char* size : {"85", "115", "130", "220"}) {
            const std::string id = std::string("ascii-") + family + "-" + size;
            EXPECT_EQ(labels[id], range) << id;
        }
    }
    // Four families in eight sizes. The loops above read four of the sizes, and this count covers
    // the rest.
    EXPECT_EQ(labels.size(), 4u * 8u);
    EXPECT_EQ(result.dump["fonts"]["missing_glyphs"], Json::array());
}

// The chrome scene's paint records of one owner.
std::vector<Json> painted(const Json& dump, std::string_view owner) {
    // Records keep the order in which they were painted, so tests can index them: a disc comes
    // before its outline. The dump has a paint section only when the run was given --paint.
    std::vector<Json> records;
    for (const Json& record : dump["paint"]) {
        if (record["owner"] == owner) {
            records.push_back(record);
        }
    }
    return records;
}

TEST(ChromeScene, UnfocusedDiscsAreGreyWithTheLighterOutline) {
    for (const bool focused : {true, false}) {
        SCOPED_TRACE(focused);
        const Result result =
            run({"--scene", "chrome", "--paint", "--set", focused ? "focused=1" : "focused=0"});
        ASSERT_EQ(result.exit, Exit::Ok) << result.err;
        const std::vector<Json> close = painted(result.dump, "window-control-close");
        ASSERT_EQ(close.size(), 2u) << "no glyph until the strip is hovered";
        EXPECT_EQ(close[0]["op"], "fill-circle");
        // Centre x, centre y and radius. The 33 is the middle of the button strip, which starts at
        // 20 and is 26 high in the rectangle test below.
        EXPECT_EQ(close[0]["geometry"], (Json{148.5, 33, 6.5}));
        EXPECT_EQ(close[0]["colour"], (focused ? Json{255, 95, 87, 255} : Json{85, 85, 92, 255}));
        EXPECT_EQ(close[1]["op"], "stroke-circle");
        EXPECT_EQ(close[1]["width"], 0.75);
        // The outline is black either way; focus changes only its alpha.
        EXPECT_EQ(close[1]["colour"], (Json{0, 0, 0, focused ? 36 : 24}));
    }
}

TEST(ChromeScene, PressingCloseShowsItAtEightyPercent) {
    struct Case {
        const char* focused;
        Json colour;
    };
    // Each channel is 0.8 of its value in the test above, alpha included: 255 gives 204, 95 gives
    // 76 and 87 gives 69.6, rounded to 70. Unfocused, 85 gives 68 and 92 gives 73.6, rounded to
    // 74.
    for (const Case& c :
         {Case{"focused=1", Json{204, 76, 70, 204}}, Case{"focused=0", Json{68, 68, 74, 204}}}) {
        SCOPED_TRACE(c.focused);
        const Result result =
            run({"--scene", "chrome", "--paint", "--set", c.focused, "--step", "press:@Close"});
        ASSERT_EQ(result.exit, Exit::Ok) << result.err;
        EXPECT_EQ(painted(result.dump, "window-control-close")[0]["colour"], c.colour);
        // The pointer is now over the strip, so the glyph adds two records to the disc and its
        // outline.
        EXPECT_EQ(painted(result.dump, "window-control-close").size(), 4u) << "with its glyph";
    }
}

TEST(ChromeScene, MaximizedTheThirdButtonRestores) {
    const Result result =
        run({"--scene", "chrome", "--paint", "--set", "maximized=1", "--step", "click:@Restore"});
    ASSERT_EQ(result.exit, Exit::Ok) << result.err;
    EXPECT_EQ(result.dump["widgets"][1]["label"], "Restore");
    // Frame 1 draws the button, frame 2 presses it and frame 3 releases it, and the command is
    // sent on the release.
    EXPECT_EQ(
        result.dump["viewport"]["commands"],
        (Json::array({Json{{"command", "set-maximized"}, {"maximized", false}, {"frame", 3}}})));
    EXPECT_TRUE(painted(result.dump, "velmor-root-hairline").empty())
        << "a maximized window has no hairline";

    // Without the setting the label to click is Maximize, and the command asks for the opposite
    // state.
    const Result restored = run({"--scene", "chrome", "--step", "click:@Maximize"});
    EXPECT_EQ(restored.dump["viewport"]["commands"][0]["maximized"], true);
}

TEST(ChromeScene, CloseIsReportedWithoutACommand) {
    const Result result = run({"--scene", "chrome", "--step", "click:@Close"});
    ASSERT_EQ(result.exit, Exit::Ok) << result.err;
    // The 3 equals the frame in which the release of a first click falls. The scene only notes the
    // click, and the empty command list shows that nothing was asked of the window.
    EXPECT_EQ(result.dump["memory"]["close-clicked"], 3);
    EXPECT_EQ(result.dump["viewport"]["commands"], Json::array());
}

TEST(ChromeScene, ExposesTheButtonsRectangleWithItsPass) {
    const Result result = run({"--scene", "chrome", "--paint", "--step", "frames:3"});
    ASSERT_EQ(result.exit, Exit::Ok) << result.err;
    // pass equals the number of frames run, so the rectangle is that of the last frame and not one
    // kept from an earlier one.
    EXPECT_EQ(result.dump["memory"]["window-controls-rect"],
              (Json{{"pass", 3}, {"x", 96.5}, {"y", 20}, {"w", 62}, {"h", 26}}));
    const std::vector<Json> hairline = painted(result.dump, "velmor-root-hairline");
    ASSERT_EQ(hairline.size(), 1u);
    // Half a pixel inside each edge of the 800 by 600 window, which is the middle of its outermost
    // pixels.
    EXPECT_EQ(hairline[0]["geometry"], (Json{0.5, 0.5, 799.5, 599.5}));
    EXPECT_EQ(hairline[0]["colour"], (Json{26, 26, 26, 26}));
}

TEST(ThemeDump, ShowsTheSlotsAndFlagsOfTheThemeInForce) {
    const Result light = run({"--scene", "chrome", "--theme", "light"});
    ASSERT_EQ(light.exit, Exit::Ok) << light.err;
    const Json& theme = light.dump["theme"];
    EXPECT_EQ(theme["canvas"], (Json{248, 249, 252, 255}));
    EXPECT_EQ(theme["accent_soft"], (Json{226, 229, 248, 255}));
    EXPECT_EQ(theme["warning"], (Json{164, 72, 0, 255}));
    EXPECT_EQ(theme["dark"], false);
    EXPECT_EQ(theme["comfortable"], true);
    EXPECT_EQ(theme["reduced_motion"], false);
    // The total is fixed as well, so a slot added to the theme fails here until the test takes
    // note of it.
    EXPECT_EQ(theme.size(), 17u) << "fourteen slots and three flags";

    const Result untouched = run({"--scene", "motion"});
    EXPECT_EQ(untouched.dump["theme"]["dark"], true) << "read from the toolkit's own style";
    EXPECT_EQ(untouched.dump["theme"]["comfortable"], false);
}

// A window with a button, a text field and a few counters, for the steps.
struct PanelState {
    int clicks = 0;
    int right_clicks = 0;
    int undo_presses = 0;
    int frames = 0;
    // Zero-filled, so that the text field starts as an empty, terminated string. The 32 bytes
    // include the terminator.
    char text[32] = {};
};

// Draws one frame of the panel. Its state lives among the host's plugins, so the counts carry over
// from frame to frame, and each widget is registered by hand after it is drawn so that steps can
// find it.
void panel(SceneContext& context) {
    Host& host = context.host();
    PanelState& state = host.plugins().get_or_insert<PanelState>();
    // Lets each frame number through once, so that drawing the same frame again would neither
    // count it nor take its key presses a second time.
    if (context.frame() > static_cast<std::uint64_t>(state.frames)) {
        state.frames = static_cast<int>(context.frame());
        // take_pressed returns a count and not a flag, which is how two ctrl+z chords of one frame
        // add two.
        state.undo_presses +=
            static_cast<int>(host.input().take_pressed(KeyMatch::chord(SDLK_z, Modifiers::ctrl())));
    }
    // The one setting this scene reads. The settings tests give it a good and a bad value, and use
    // "tall" as a key that is not known.
    const bool wide = context.flag("wide", false);
    // ImGui applies these two calls to the next Begin, so they must come before it.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(wide ? 400.0f : 300.0f, 200));
    ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
    // ImGui reports a button when the mouse is released over it, so the count, the clipboard and
    // the command change in the frame of the release and not in that of the press.
    if (ImGui::Button("Play")) {
        ++state.clicks;
        host.set_clipboard_text("played");
        host.viewport().send(viewport_command::SetMaximized{true});
    }
    // The item queries from here to the hover test refer to the last item submitted, the button.
    // They must run before InputText, which would make them answer for the field.
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
        ++state.right_clicks;
    }
    WidgetInfo button;
    button.id = "btn-play";
    button.kind = WidgetKind::Button;
    button.label = "Play";
    // Lets a dump show that the button is being held, which the press test reads.
    button.selected = ImGui::IsItemActive();
    button.rect = Rect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    const bool hovered = ImGui::IsItemHovered();
    host.widgets().add(button);

    ImGui::InputText("chord", state.text, sizeof(state.text));
    WidgetInfo field;
    field.id = "chord-entry-input";
    field.kind = WidgetKind::TextInput;
    field.label = "Chord";
    field.value = std::string(state.text);
    field.rect = Rect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    host.widgets().add(field);
    // Registered without being drawn and without a rectangle. It gives until steps a label that
    // changes, from "0" to "1" with the first click.
    WidgetInfo count;
    count.id = "click-count";
    count.kind = WidgetKind::Label;
    count.label = std::to_string(state.clicks);
    host.widgets().add(count);
    ImGui::End();

    // Exposed after the widgets, so the values under memory include what happened in this frame.
    context.expose("clicks", state.clicks);
    context.expose("right_clicks", state.right_clicks);
    context.expose("undo_presses", state.undo_presses);
    context.expose("held", ImGui::IsMouseDown(ImGuiMouseButton_Left));
    context.expose("hovered", hovered);
    context.expose("frames", state.frames);
    // Both calls serve the wait test: the delayed repaint gives a wait one frame to run, and the
    // recorded section must stay out of the dump because no dump row asks for it.
    if (context.frame() == 1) {
        context.record("events", "first frame");
        host.request_repaint_after(0.5);
    }
}

constexpr std::array<SceneRow, 1> test_scenes{{{"panel", panel}}};

Result run_panel(std::vector<std::string_view> arguments) {
    // The scene goes in front, so a test lists only its steps and settings.
    arguments.insert(arguments.begin(), {"--scene", "panel"});
    return run(arguments, test_scenes);
}

TEST(Steps, AClickPressesOverTheWidgetAndReleasesTheNextFrame) {
    // Id and label lead to the same button, so both runs must give the same numbers.
    for (const std::string_view selector : {"click:btn-play", "click:@Play"}) {
        SCOPED_TRACE(std::string(selector));
        const Result result = run_panel({"--step", selector});
        ASSERT_EQ(result.exit, Exit::Ok) << result.err;
        EXPECT_EQ(result.dump["memory"]["clicks"], 1);
        EXPECT_EQ(result.dump["memory"]["frames"], 3) << "a first frame to find it, then two";
        EXPECT_EQ(result.dump["clipboard"], "played");
        EXPECT_EQ(
            result.dump["viewport"]["commands"],
            (Json::array({Json{{"command", "set-maximized"}, {"maximized", true}, {"frame", 3}}})));
    }
}

TEST(Steps, PressHoldsUntilRelease) {
    const Result held = run_panel({"--step", "press:btn-play"});
    ASSERT_EQ(held.exit, Exit::Ok) << held.err;
    EXPECT_EQ(held.dump["memory"]["held"], true);
    // The steps end with the button down, so no release ever reports a click.
    EXPECT_EQ(held.dump["memory"]["clicks"], 0);
    EXPECT_EQ(held.dump["widgets"][0]["selected"], true) << "the button reads as active";

    // A new run starts from nothing, so the press is given again before its release.
    const Result released = run_panel({"--step", "press:btn-play", "--step", "release"});
    EXPECT_EQ(released.dump["memory"]["held"], false);
    EXPECT_EQ(released.dump["memory"]["clicks"], 1);
}

TEST(Steps, RightClickAndHover) {
    const Result right = run_panel({"--step", "rclick:btn-play"});
    ASSERT_EQ(right.exit, Exit::Ok) << right.err;
    EXPECT_EQ(right.dump["memory"]["right_clicks"], 1);
    // The secondary button must not count as a primary click on the same widget.
    EXPECT_EQ(right.dump["memory"]["clicks"], 0);

    const Result hover = run_panel({"--step", "hover:@Play"});
    EXPECT_EQ(hover.dump["memory"]["hovered"], true);
    // One frame to find the button and one with the pointer on it. A click needs a third for its
    // release.
    EXPECT_EQ(hover.dump["memory"]["frames"], 2);
}

TEST(Steps, KeysOfOneStepShareAFrameAndTypingReachesTheFocusedField) {
    const Result keys = run_panel({"--step", "keys:ctrl+z,ctrl+z", "--step", "key:ctrl+z"});
    ASSERT_EQ(keys.exit, Exit::Ok) << keys.err;
    // Two presses from the first step and one from the second make three in two frames. Key steps
    // look for no widget, so no extra frame comes before them.
    EXPECT_EQ(keys.dump["memory"]["undo_presses"], 3);
    EXPECT_EQ(keys.dump["memory"]["frames"], 2);

    // Typing goes to the field that has the focus, so the click has to come first.
    const Result typed = run_panel({"--step", "click:chord-entry-input", "--step", "type:Am7"});
    ASSERT_EQ(typed.exit, Exit::Ok) << typed.err;
    EXPECT_EQ(typed.dump["widgets"][1]["value"], "Am7");
}

TEST(Steps, WaitRunsADelayedRepaintAndNothingElse) {
    // The wait covers two seconds, but only the repaint due after 0.5 s runs a frame. That frame
    // asks for no other, so the rest of the time passes without drawing.
    const Result result = run_panel({"--step", "frames:1", "--step", "wait:2"});
    ASSERT_EQ(result.exit, Exit::Ok) << result.err;
    EXPECT_EQ(result.dump["memory"]["frames"], 2) << "the first frame asks for one 0.5 s later";
    EXPECT_FALSE(result.dump.contains("events")) << "a recorded section needs its dump row";
}

// An await step runs frames until its widget is drawn where the frame
// before drew it; one that never comes ends the run as an unknown widget
// does, once the limit's frame time has passed.
TEST(Steps, AwaitRunsFramesUntilTheWidgetIsDrawnAndSettled) {
    const Result drawn = run_panel({"--step", "await:@Play", "--step", "gone:@Pause"});
    ASSERT_EQ(drawn.exit, Exit::Ok) << drawn.err;
    EXPECT_EQ(drawn.dump["memory"]["frames"], 3) << "drawn, settled, then one for gone";

    const Result missing = run_panel({"--step", "await:@Pause"});
    EXPECT_EQ(missing.exit, Exit::UnknownWidget);
    EXPECT_EQ(missing.err, "viewbench: no widget matches @Pause within 60 s\n");
    // The opposite failure, with the widget still there. Both share one exit code, so only the
    // text of await_failure tells them apart.
    const Result stays = run_panel({"--step", "gone:btn-play"});
    EXPECT_EQ(stays.exit, Exit::UnknownWidget);
    EXPECT_EQ(stays.err, "viewbench: btn-play is still drawn after 60 s\n");
}

TEST(Steps, AnUnknownWidgetEndsTheRunWithExitThree) {
    // A click does not wait as an await step does: the widget must be there when the step starts,
    // so the message names no time limit.
    const Result result = run_panel({"--step", "click:@Pause"});
    EXPECT_EQ(result.exit, Exit::UnknownWidget);
    EXPECT_EQ(result.err, "viewbench: no widget matches @Pause\n");
}

TEST(Steps, UntilRunsFramesTillTheLabelReadsAndFailsPastTheDeadline) {
    // The label already reads "1" in the frame of the release, so the until step is met without a
    // frame of its own.
    const Result reached = run_panel({"--step", "click:btn-play", "--step", "until:click-count=1"});
    ASSERT_EQ(reached.exit, Exit::Ok) << reached.err;
    EXPECT_EQ(reached.dump["memory"]["frames"], 3) << "read after the click's own frames";

    // Nothing clicks the button here, so the count stays at 0. The error tells what the widget
    // reads at the end, which separates a wrong label from a missing widget.
    const Result never = run_panel({"--step", "until:click-count=2"});
    EXPECT_EQ(never.exit, Exit::NotReached);
    EXPECT_EQ(never.err,
              "viewbench: click-count did not read \"2\" within 120 s (it reads \"0\")\n");
    const Result missing = run_panel({"--step", "until:@Pause=1"});
    // A missing widget ends an until step with NotReached, while an await step reports the same
    // absence as UnknownWidget.
    EXPECT_EQ(missing.exit, Exit::NotReached);
    EXPECT_EQ(missing.err, "viewbench: @Pause did not read \"1\" within 120 s (no such widget)\n");
}

TEST(Settings, UnknownKeysAndBadValuesAreUsageErrors) {
    EXPECT_EQ(run_panel({"--set", "wide=1"}).exit, Exit::Ok);
    // parse_options accepts any KEY=VALUE pair. Whether the key exists depends on the scene, which
    // is why the message names it.
    const Result unknown = run_panel({"--set", "tall=1"});
    EXPECT_EQ(unknown.exit, Exit::Usage);
    EXPECT_EQ(unknown.err, "viewbench: the scene panel has no setting \"tall\"\n");
    const Result bad = run_panel({"--set", "wide=yes"});
    EXPECT_EQ(bad.exit, Exit::Usage);
    EXPECT_EQ(bad.err, "viewbench: --set wide takes 0 or 1, not \"yes\"\n");
}

TEST(Scenes, AnUnknownSceneIsAUsageError) {
    // The option parser takes any name; the lookup in the scene table is what fails.
    const Result result = run({"--scene", "nowhere"});
    EXPECT_EQ(result.exit, Exit::Usage);
    EXPECT_EQ(result.err, "viewbench: unknown scene \"nowhere\"\n");
}

TEST(IconsScene, EachKindOwnsItsDrawingAndTheStrokeFollowsTheSide) {
    struct Case {
        const char* side;
        double stroke;
    };
    // Both strokes are 0.071 of the side: 20 gives 1.42 and 14 gives 0.994. They are compared
    // within a tolerance because the dump holds rounded binary values.
    for (const Case& c : {Case{"side=20", 1.42}, Case{"side=14", 0.994}}) {
        SCOPED_TRACE(c.side);
        const Result result = run({"--scene", "icons", "--paint", "--set", c.side});
        ASSERT_EQ(result.exit, Exit::Ok) << result.err;
        const Json& widgets = result.dump["widgets"];
        // The icons are numbered 0 to 229, and one more entry, 230, stands for no icon.
        ASSERT_EQ(widgets.size(), 231u);
        EXPECT_EQ(widgets[131]["id"], "icon-131");
        EXPECT_EQ(widgets[131]["label"], "check");
        EXPECT_TRUE(painted(result.dump, "icon-230").empty()) << "no icon paints nothing";
        const std::vector<Json> check = painted(result.dump, "icon-131");
        ASSERT_EQ(check.size(), 3u);
        EXPECT_EQ(check[0]["op"], "polyline");
        EXPECT_NEAR(check[0]["width"].get<double>(), c.stroke, 1e-6);
        for (int kind = 0; kind < 230; ++kind) {
            EXPECT_FALSE(painted(result.dump, "icon-" + std::to_string(kind)).empty()) << kind;
        }
    }
}

// Returns a reference into the dump, which must outlive it. When nothing matches, the failure is
// recorded here and the static null gives the reference something that lasts beyond the call.
const Json& widget_of(const Json& dump, std::string_view id) {
    static const Json none;
    for (const Json& widget : dump["widgets"]) {
        if (widget["id"] == id) {
            return widget;
        }
    }
    ADD_FAILURE() << "no widget " << id;
    return none;
}

TEST(ButtonsScene, SizesClicksAndTheCheckedMenuItem) {
    for (const char* theme : {"dark", "light"}) {
        SCOPED_TRACE(theme);
        // The disabled button is clicked like the other one: it is registered, so the step finds
        // it and runs, and only the count shows that the click had no effect.
        const Result result =
            run({"--scene", "buttons", "--theme", theme, "--size", "960x560", "--paint", "--step",
                 "click:btn-0-0", "--step", "click:btn-disabled", "--step", "frames:2"});
        ASSERT_EQ(result.exit, Exit::Ok) << result.err;
        const Json& dump = result.dump;
        EXPECT_EQ(widget_of(dump, "btn-0-1")["rect"]["h"], 24.0);
        EXPECT_EQ(widget_of(dump, "btn-0-0")["rect"]["h"], 28.0) << "both palettes are roomy";
        EXPECT_EQ(widget_of(dump, "ibtn-3")["rect"]["w"], 30.0);
        EXPECT_EQ(widget_of(dump, "ibtn-3")["rect"]["h"], 26.0);
        EXPECT_EQ(widget_of(dump, "menu-new")["rect"]["w"], 200.0);
        EXPECT_EQ(widget_of(dump, "menu-new")["rect"]["h"], 28.0);
        // 200 is the width of the short item above; a long label makes its item wider and is not
        // cut to fit.
        EXPECT_GT(widget_of(dump, "menu-long")["rect"]["w"].get<double>(), 200.0);
        EXPECT_EQ(widget_of(dump, "btn-disabled")["enabled"], false);
        EXPECT_EQ(dump["memory"]["click:btn-disabled"], 0);
        EXPECT_EQ(dump["memory"]["click:btn-0-0"], 1);

        // The checked item's strokes are the check icon's (131) in its
        // 16-pixel square at left + 15, not those of its own icon (76).
        const Json& checked = widget_of(dump, "menu-checked")["rect"];
        const float x = checked["x"].get<float>() + 15;
        // Half of the 28 pixels a menu item is high, so x and y are the centre of the icon and 8
        // pixels each way give its square.
        const float y = checked["y"].get<float>() + 14;
        PaintRecorder check;
        // Paints the check icon once more into a recorder of its own to get the expected shapes.
        // Only geometry is compared, so any colour will do.
        Icon::paint(IconKind::Check, Painter(nullptr, &check),
                    Rect{ImVec2(x - 8, y - 8), ImVec2(x + 8, y + 8)}, Color::opaque(1, 1, 1));
        std::vector<Json> shapes;
        for (const Json& record : painted(dump, "menu-checked")) {
            // The item's label is painted under the same owner and has to be left out before the
            // shapes are counted.
            if (record["op"] != "text") {
                shapes.push_back(record);
            }
        }
        // The loop indexes both lists by one counter, so a difference in length must end the test
        // first.
        ASSERT_EQ(shapes.size(), check.records().size());
        for (std::size_t i = 0; i < shapes.size(); ++i) {
            // Read back as float, the type the recorder holds, so that the two can be compared
            // exactly.
            EXPECT_EQ(shapes[i]["geometry"].get<std::vector<float>>(), check.records()[i].geometry);
        }
    }
}

} // namespace run_test
} // namespace
} // namespace viewbench

namespace viewbench {
namespace {
namespace run_test {

TEST(WidgetsScene, ThePercentageFollowsTheLanguage) {
    struct Case {
        const char* lang;
        const char* percent;
    };
    // German and French set a no-break space before the percent sign, and English sets none.
    for (const Case& c : {Case{"de", "42\u00A0%"}, Case{"en", "42%"}, Case{"fr", "42\u00A0%"}}) {
        SCOPED_TRACE(c.lang);
        const Result result = run({"--scene", "widgets", "--lang", c.lang, "--paint"});
        ASSERT_EQ(result.exit, Exit::Ok) << result.err;
        EXPECT_EQ(widget_of(result.dump, "progress-42")["value"], c.percent);
        bool painted_percent = false;
        for (const Json& record : painted(result.dump, "progress-42")) {
            // The bar paints other shapes as well, so one matching text record is enough.
            painted_percent |= record["op"] == "text" && record["text"] == c.percent;
        }
        EXPECT_TRUE(painted_percent);
        EXPECT_FALSE(widget_of(result.dump, "progress-busy").contains("value"))
            << "an indeterminate bar has no value";
    }
}

TEST(WidgetsScene, AClickFlipsTheLabelledSwitch) {
    // toggle-empty is clicked twice, so it ends where it began only if both clicks arrive. A
    // single lost click would leave it on.
    const Result result =
        run({"--scene", "widgets", "--step", "click:toggle-label", "--step", "frames:2", "--step",
             "click:toggle-empty", "--step", "click:toggle-empty", "--step", "frames:1"});
    ASSERT_EQ(result.exit, Exit::Ok) << result.err;
    EXPECT_EQ(result.dump["memory"]["toggle-label"], true);
    EXPECT_EQ(result.dump["memory"]["toggle-empty"], false) << "flipped twice";
    EXPECT_EQ(widget_of(result.dump, "toggle-label")["selected"], true);
    EXPECT_EQ(widget_of(result.dump, "toggle-empty")["rect"]["w"], 38.0);
}

TEST(WidgetsScene, EachCalloutTakesTheLayoutOfItsBodyWidth) {
    struct Case {
        const char* id;
        bool inline_action;
        bool icon_column;
        bool dismissible;
    };
    const Result result = run({"--scene", "widgets", "--step", "click:callout-400-dismiss",
                               "--step", "click:callout-200-action", "--step", "frames:1"});
    ASSERT_EQ(result.exit, Exit::Ok) << result.err;
    // The layout loses one feature at each narrower width: 400 has the action in line and an icon
    // column, 200 only the column, 100 neither. Being dismissible is no matter of width, since 400
    // and 100 are and 200 is not.
    for (const Case& c :
         {Case{"callout-400", true, true, true}, Case{"callout-200", false, true, false},
          Case{"callout-100", false, false, true}}) {
        SCOPED_TRACE(c.id);
        const Json& memory = result.dump["memory"][c.id];
        EXPECT_EQ(memory["inline"], c.inline_action);
        EXPECT_EQ(memory["icon_column"], c.icon_column);
        // Searched by hand because one of the three must have no such widget, and widget_of would
        // record a failure for it.
        bool has_dismiss = false;
        for (const Json& widget : result.dump["widgets"]) {
            has_dismiss |= widget["id"] == std::string(c.id) + "-dismiss";
        }
        EXPECT_EQ(has_dismiss, c.dismissible);
    }
    // The click is only counted: callout-400 is still drawn afterwards, as the loop found its
    // dismiss widget.
    EXPECT_EQ(result.dump["memory"]["callout-400"]["dismissed"], 1);
    EXPECT_EQ(result.dump["memory"]["callout-200"]["action"], 1);
    EXPECT_EQ(result.dump["memory"]["callout-100"]["action"], 0);
}

// Each frame's repaint request, closed flag or open popup, from `frames`.
std::vector<bool> per_frame(const Json& dump, const char* key) {
    // One entry for each frame run, so the length of the list checks the number of frames too.
    std::vector<bool> values;
    for (const Json& frame : dump["memory"]["frames"]) {
        values.push_back(frame[key].get<bool>());
    }
    return values;
}

TEST(ModalScene, ATallerFooterIsStoredWithOneRepaintThenNone) {
    // Reduced motion keeps the entrance from asking for frames, which would hide what the footer
    // does.
    const Result result = run({"--scene", "modal", "--set", "footer=80", "--set",
                               "reduced-motion=1", "--step", "frames:4"});
    ASSERT_EQ(result.exit, Exit::Ok) << result.err;
    EXPECT_EQ(result.dump["memory"]["footer-height"], 80.0);
    // A height that was stored anew in every frame would go on asking, and the list would not turn
    // false.
    EXPECT_EQ(per_frame(result.dump, "repaint"), (std::vector<bool>{true, false, false, false}));
}

TEST(ModalScene, AFooterMeasuringFiftyThreeStoresNothing) {
    const Result result = run({"--scene", "modal", "--set", "footer=53", "--set",
                               "reduced-motion=1", "--step", "frames:3"});
    ASSERT_EQ(result.exit, Exit::Ok) << result.err;
    EXPECT_EQ(result.dump["memory"]["footer-height"], nullptr);
    // The first frame asks for another one here too, so it is the null height above that shows
    // nothing was stored.
    EXPECT_EQ(per_frame(result.dump, "repaint"), (std::vector<bool>{true, false, false}));
}

TEST(ModalScene, EscapeClosesAnOpenMenuBeforeTheModal) {
    // The menu is open from the start. Three frames and two key steps of one frame each make the
    // five entries below.
    const Result result = run({"--scene", "modal", "--set", "popup=1", "--step", "frames:3",
                               "--step", "key:escape", "--step", "key:escape"});
    ASSERT_EQ(result.exit, Exit::Ok) << result.err;
    // The menu goes in the fourth frame and the modal in the fifth. Had one Escape reached both,
    // closed would already be true in the fourth.
    EXPECT_EQ(per_frame(result.dump, "popup-open"),
              (std::vector<bool>{true, true, true, false, false}));
    EXPECT_EQ(per_frame(result.dump, "closed"),
              (std::vector<bool>{false, false, false, false, true}))
        << "the first Escape closed the menu only";
}

TEST(ModalScene, TheEntranceMovesThenRests) {
    const Result moving = run({"--scene", "modal", "--step", "frames:3"});
    ASSERT_EQ(moving.exit, Exit::Ok) << moving.err;
    // Bounds in place of exact values, so that the test does not depend on the curve of the
    // movement.
    EXPECT_LT(moving.dump["memory"]["entrance"]["lift"].get<double>(), 1.0);
    EXPECT_GT(moving.dump["memory"]["entrance"]["rise"].get<double>(), 0.0);
    EXPECT_EQ(moving.dump["repaint"]["now"], true);

    // The wait runs frames for as long as the entrance asks for them, so it ends at the resting
    // values.
    const Result resting = run({"--scene", "modal", "--step", "frames:3", "--step", "wait:1"});
    ASSERT_EQ(resting.exit, Exit::Ok) << resting.err;
    EXPECT_EQ(resting.dump["memory"]["entrance"],
              (Json{{"scrim", 1.0}, {"sheet", 1.0}, {"lift", 1.0}, {"rise", 0.0}}));
    EXPECT_EQ(resting.dump["repaint"]["now"], false);
}

TEST(ModalScene, AFooterBelowTheDefaultIsAUsageError) {
    const Result result = run({"--scene", "modal", "--set", "footer=40"});
    EXPECT_EQ(result.exit, Exit::Usage);
    // Only the part of the message that states the limit is compared. 53 itself is allowed, as an
    // earlier test shows.
    EXPECT_NE(result.err.find("footer takes 53 or more"), std::string::npos) << result.err;
}

TEST(UpdateDialogScene, TheStateAndItsPayloadComeFromTheSettings) {
    // Zero of zero is the case where a share cannot be worked out, and the text must still read as
    // two amounts.
    const Result downloading = run({"--scene", "update-dialog", "--set", "state=downloading",
                                    "--set", "done=0", "--set", "total=0"});
    ASSERT_EQ(downloading.exit, Exit::Ok) << downloading.err;
    EXPECT_EQ(widget_of(downloading.dump, "uk-download-bar")["value"], "0.0 / 0.0 MB");

    const Result ready =
        run({"--scene", "update-dialog", "--set", "state=ready", "--set", "version=2.0.1", "--set",
             "size=123456789", "--set", "error=no file manager", "--set", "automatic=0"});
    ASSERT_EQ(ready.exit, Exit::Ok) << ready.err;
    EXPECT_EQ(widget_of(ready.dump, "uk-ready-err")["value"], "no file manager");
    EXPECT_EQ(widget_of(ready.dump, "uk-automatic-toggle")["selected"], false);
    std::vector<std::string> labels;
    for (const Json& widget : ready.dump["widgets"]) {
        labels.push_back(widget["label"]);
    }
    // A size of 123456789 reads as 123.5 MB, so a megabyte is a million bytes here and the result
    // is rounded to one decimal.
    for (const char* shown : {"2.0.1", "123.5 MB", "Install update"}) {
        EXPECT_NE(std::find(labels.begin(), labels.end(), shown), labels.end()) << shown;
    }
}

TEST(UpdateDialogScene, AClickShowsTheActionItLeaves) {
    const Result result = run({"--scene", "update-dialog", "--step", "frames:3", "--step",
                               "click:uk-action", "--step", "frames:1"});
    ASSERT_EQ(result.exit, Exit::Ok) << result.err;
    // The arguments name no version, so 1.4.0 comes from the scene's own defaults.
    EXPECT_EQ(result.dump["memory"]["update-dialog"]["actions"],
              Json::array({Json{{"download", "1.4.0"}}}));
    EXPECT_EQ(result.dump["memory"]["update-dialog"]["closed"], false);
}

TEST(UpdateDialogScene, AnUnknownStateIsAUsageError) {
    const Result result = run({"--scene", "update-dialog", "--set", "state=asleep"});
    EXPECT_EQ(result.exit, Exit::Usage);
    // The message lists every state by name, so adding one changes this text.
    EXPECT_EQ(result.err, "viewbench: --set state takes idle, checking, up-to-date, available, "
                          "downloading, ready, installing, done, failed or incomplete, not "
                          "\"asleep\"\n");
}

} // namespace run_test
} // namespace
} // namespace viewbench

namespace viewbench {
namespace {
namespace run_test {

// What a run of the shortcuts scene queued, and whether it opened the
// settings.
struct Queued {
    Json actions;
    bool settings_open = false;
};

Queued shortcuts(std::vector<std::string_view> arguments) {
    arguments.insert(arguments.begin(), {"--scene", "shortcuts"});
    const Result result = run(arguments);
    EXPECT_EQ(result.exit, Exit::Ok) << result.err;
    // EXPECT does not stop the helper, and a failed run has a null dump, so it returns before
    // reading from it.
    if (result.exit != Exit::Ok) {
        return {};
    }
    return Queued{result.dump["actions"], result.dump["memory"]["settings_open"].get<bool>()};
}

// Builds the list for actions that carry no fields; those with a payload are written out in full.
Json kinds(std::initializer_list<const char*> names) {
    Json list = Json::array();
    for (const char* name : names) {
        list.push_back(Json{{"kind", name}});
    }
    return list;
}

TEST(ShortcutsScene, TheActionsQueuedShowInTheDump) {
    const Json play = Json::array({Json{{"kind", "Play"},
                                        {"target", {{"kind", "Sketch"}, {"step_index", 0}}},
                                        {"style", "Strum"}}});
    struct Case {
        std::vector<std::string_view> arguments;
        Json actions;
    };
    // Two ctrl+z presses of one frame queue a single Undo, and ctrl+s before ctrl+z still gives
    // Undo first: within a frame the order is that of the handling, not of the keys. Across frames
    // the order of the steps holds. A focused text field or an open dialog keeps both undo and
    // play from being queued.
    const std::vector<Case> cases{
        {{"--step", "key:ctrl+shift+z"}, kinds({"Redo"})},
        {{"--step", "keys:ctrl+z,ctrl+z"}, kinds({"Undo"})},
        {{"--step", "keys:ctrl+s,ctrl+z"}, kinds({"Undo", "Save"})},
        {{"--step", "key:shift+space"}, play},
        {{"--step", "key:ctrl+space"}, Json::array()},
        {{"--set", "playing=1", "--step", "key:space"}, kinds({"Stop"})},
        {{"--set", "text-focus=1", "--step", "keys:ctrl+z,space"}, Json::array()},
        {{"--set", "dialog=1", "--step", "keys:ctrl+z,space"}, Json::array()},
        // Actions of every frame, in order.
        {{"--step", "key:ctrl+s", "--step", "key:ctrl+o"}, kinds({"Save", "Open"})},
    };
    for (const Case& c : cases) {
        // The last argument is the step that sets one row apart from another.
        SCOPED_TRACE(c.arguments.back());
        const Queued queued = shortcuts(c.arguments);
        EXPECT_EQ(queued.actions, c.actions);
        EXPECT_FALSE(queued.settings_open);
    }
}

TEST(ShortcutsScene, CmdCommaOpensTheSettingsWithoutAnAction) {
    // cmd counts as Ctrl, and the comma is written as a word. An open settings window is state of
    // the scene, so it shows in memory and not among the actions.
    const Queued queued = shortcuts({"--step", "key:cmd+comma"});
    EXPECT_EQ(queued.actions, Json::array());
    EXPECT_TRUE(queued.settings_open);
}

TEST(ActionsDump, IsEmptyForASceneThatQueuesNothing) {
    const Result result = run({"--scene", "motion", "--step", "frames:1"});
    ASSERT_EQ(result.exit, Exit::Ok) << result.err;
    // The section is there even when nothing was queued, so a reader need not test for it.
    EXPECT_EQ(result.dump["actions"], Json::array());
}

TEST(AboutScene, CopyInfoCopiesTheSummaryAndTheButtonConfirms) {
    const Result result = run({"--scene", "about", "--step", "frames:3", "--step",
                               "click:@Copy Info", "--step", "frames:1"});
    ASSERT_EQ(result.exit, Exit::Ok) << result.err;
    EXPECT_EQ(result.dump["clipboard"],
              "Lutmora v0.2.2\nBuild: Official Direct Release\nPlatform: Linux \u00B7 x86_64");
    EXPECT_EQ(widget_of(result.dump, "copy-button")["label"], "Copied");
    const std::vector<int> codes = result.dump["memory"]["codes"].get<std::vector<int>>();
    // A frame follows the click, yet 5 occurs once and the last code is 0 again, so the click is
    // not reported twice.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 5), 1) << "Copy Info, once";
    EXPECT_EQ(codes.back(), 0);
}

TEST(AboutScene, InJapaneseTheButtonAndTheCopiedLabelsAreJapanese) {
    // The button is picked by id because its label changes with the language.
    const Result result = run(
        {"--scene", "about", "--lang", "ja", "--step", "frames:3", "--step", "click:copy-button"});
    ASSERT_EQ(result.exit, Exit::Ok) << result.err;
    // No frame follows the click, so the label is still the one that offers the copy, the same
    // text as dialog-19 in the texts scene. The English test runs one more frame and reads the
    // confirmation. The clipboard is already filled.
    EXPECT_EQ(widget_of(result.dump, "copy-button")["label"],
              "\u60C5\u5831\u3092\u30B3\u30D4\u30FC");
    EXPECT_EQ(result.dump["clipboard"],
              "Lutmora v0.2.2\n\u30D3\u30EB\u30C9: \u516C\u5F0F\u76F4\u63A5\u914D\u5E03\u7248\n"
              "\u30D7\u30E9\u30C3\u30C8\u30D5\u30A9\u30FC\u30E0: Linux \u00B7 x86_64");
}

TEST(AboutScene, EscapeReportsOneAndTheEntranceRests) {
    // The wait brings the entrance to rest before Escape is pressed, and no frame follows the key,
    // so its code is the last one.
    const Result result =
        run({"--scene", "about", "--step", "frames:3", "--step", "wait:1", "--step", "key:escape"});
    ASSERT_EQ(result.exit, Exit::Ok) << result.err;
    const std::vector<int> codes = result.dump["memory"]["codes"].get<std::vector<int>>();
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.back(), 1);
    EXPECT_EQ(result.dump["memory"]["entrance"]["lift"], 1.0);
    EXPECT_EQ(result.dump["memory"]["entrance"]["rise"], 0.0);
    EXPECT_EQ(result.dump["memory"]["footer-height"], nullptr) << "the footer fits 58";
    EXPECT_EQ(widget_of(result.dump, "link-web")["kind"], "link");
}

// The chord-entry scene on the G major practice fixture (its second step,
// Em, selected): a typed chord applied to the step with Enter, and a quick
// chord of the key.
TEST(ChordEntryScene, TypedChordAndQuickChordQueueTheirActions) {
    // ctrl+a selects what the field already holds, so the typed text replaces it and is not added
    // to it.
    const Result result = run({"--scene", "chord-entry",
                               "--size",  "1280x420",
                               "--step",  "frames:3",
                               "--step",  "click:chord-entry-input",
                               "--step",  "key:ctrl+a",
                               "--step",  "type:Am7",
                               "--step",  "key:enter",
                               "--step",  "frames:2",
                               "--step",  "click:key-palette-1",
                               "--step",  "frames:2"});
    ASSERT_EQ(result.exit, Exit::Ok) << result.err;
    // Enter and the palette queue different kinds of action: the typed chord goes to the selected
    // step, the palette chord does not name one.
    EXPECT_EQ(result.dump["actions"], Json::parse(R"([{"kind":"SetStepChordSymbol","chord":"Am7"},)"
                                                  R"({"kind":"SetChordSymbol","chord":"Am"}])"));
    // The palette click leaves the typed text in the field.
    EXPECT_EQ(result.dump["memory"]["chord_entry_text"], "Am7");

    std::vector<std::string> palette;
    bool input = false;
    for (const Json& widget : result.dump["widgets"]) {
        const std::string id = widget.value("id", "");
        input = input || id == "chord-entry-input";
        // The hint shares the prefix of the chord buttons but is no chord, so it must not enter
        // the count.
        if (id.starts_with("key-palette-") && id != "key-palette-hint") {
            palette.push_back(widget["label"].get<std::string>());
        }
    }
    EXPECT_TRUE(input);
    // The triads on the seven notes of the G major scale, in order. Index 1 is Am, the chord that
    // the click on key-palette-1 queued.
    const std::array<std::string_view, 7> symbols{"G", "Am", "Bm", "C", "D", "Em", "F#dim"};
    ASSERT_EQ(palette.size(), symbols.size());
    for (std::size_t index = 0; index < symbols.size(); ++index) {
        // The text before the two spaces is left open, and the spaces make sure that the whole
        // symbol is compared.
        EXPECT_TRUE(palette[index].ends_with("  " + std::string(symbols[index]))) << palette[index];
    }
}

// The custom tuning editor the scene opens on the drop D riff: applied as it
// opened, then after "E Standard"; the scene leaves the editor open.
TEST(ChordEntryScene, TheTuningEditorAppliesItsPitchesThenEStandard) {
    // clang-format off
    const Result result = run({"--scene", "chord-entry",
                               "--set",   "project=" LUTMORA_ENGINE_FIXTURES
                                          "/schema2_drop_d_riff.lutmora",
                               "--set",   "editor=tuning",
                               "--step",  "frames:3",
                               "--step",  "click:tuning-apply",
                               "--step",  "click:tuning-e-standard",
                               "--step",  "click:tuning-apply",
                               "--step",  "frames:2"});
    // clang-format on
    ASSERT_EQ(result.exit, Exit::Ok) << result.err;
    // The pitches are MIDI note numbers from the lowest string up. Only the first differs: 38 is
    // the D of the opened project and 40 the E of the standard tuning. Two entries show that each
    // apply click queues its own action.
    EXPECT_EQ(result.dump["actions"],
              Json::parse(R"([{"kind":"ApplyTuningEditor","pitches":[38,45,50,55,59,64]},)"
                          R"({"kind":"ApplyTuningEditor","pitches":[40,45,50,55,59,64]}])"));
    EXPECT_EQ(result.dump["memory"]["tuning_editor_open"], true);
}

TEST(ChordEntryScene, AProjectThatCannotBeReadIsAUsageError) {
    const Result result = run({"--scene", "chord-entry", "--set", "project=/nonexistent.lutmora"});
    // Any failure will do as long as the error names the path, so the wording can change.
    EXPECT_NE(result.exit, Exit::Ok);
    EXPECT_NE(result.err.find("/nonexistent.lutmora"), std::string::npos) << result.err;
}

} // namespace run_test
} // namespace
} // namespace viewbench

namespace viewbench {
namespace {
namespace run_test {

// The label of the dump's widget with this id; null when there is none.
Json widget_label(const Json& dump, std::string_view id) {
    // Unlike widget_of, a missing id is no test failure here, so a test can check that a widget is
    // gone.
    for (const Json& widget : dump["widgets"]) {
        if (widget["id"] == id) {
            return widget["label"];
        }
    }
    return nullptr;
}

bool has_widget(const Json& dump, std::string_view id) {
    // A widget whose label is null would count as absent too.
    return !widget_label(dump, id).is_null();
}

TEST(MainMenuScene, FileThenSaveAsQueuesSaveAs) {
    // An item of the File menu can be found only once the menu is drawn, so frames run between the
    // two clicks. The label ends in a single ellipsis character, not in three dots, and has to
    // match exactly.
    const Result result =
        run({"--scene", "main-menu", "--step", "frames:2", "--step", "click:@File", "--step",
             "frames:2", "--step", "click:@Save As\u2026", "--step", "frames:2"});
    ASSERT_EQ(result.exit, Exit::Ok) << result.err;
    EXPECT_EQ(result.dump["actions"], Json::array({Json{{"kind", "SaveAs"}}}));
}

TEST(MainMenuScene, TheUnsavedProjectQuestionOutlastsEscapeAndDiscardAnswersIt) {
    // Shared by both runs, so the second goes through the same Escape before it discards.
    const std::vector<std::string_view> shown{
        "--scene", "main-menu", "--set",  "dialog=unsaved-project",
        "--step",  "frames:3",  "--step", "wait:1",
        "--step",  "frames:2",  "--step", "key:escape",
        "--step",  "frames:2"};
    const Result escaped = run(shown);
    ASSERT_EQ(escaped.exit, Exit::Ok) << escaped.err;
    // Three signs that Escape did nothing: no action is queued, the button is still there and the
    // transition is still pending.
    EXPECT_EQ(escaped.dump["actions"], Json::array());
    EXPECT_TRUE(has_widget(escaped.dump, "unsaved-project-discard"));
    EXPECT_EQ(escaped.dump["memory"]["transition_pending"], true);

    // Works on a copy and replays everything from the start, since a finished run cannot be
    // continued.
    std::vector<std::string_view> discarded = shown;
    discarded.insert(discarded.end(), {"--step", "click:@Discard", "--step", "frames:2"});
    const Result result = run(discarded);
    ASSERT_EQ(result.exit, Exit::Ok) << result.err;
    EXPECT_EQ(result.dump["actions"], Json::array({Json{{"kind", "DiscardChanges"}}}));
    EXPECT_FALSE(has_widget(result.dump, "unsaved-project-discard"));
}

TEST(MainMenuScene, TheTitlesFollowTheLanguage) {
    struct Case {
        std::string_view language;
        std::array<std::string_view, 4> titles;
    };
    const Case cases[] = {
        {"en", {"File", "Edit", "View", "Help"}},
        {"zh-CN", {"文件", "编辑", "视图", "帮助"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language));
        const Result result =
            run({"--scene", "main-menu", "--lang", c.language, "--step", "frames:2"});
        ASSERT_EQ(result.exit, Exit::Ok) << result.err;
        // Ids stay the same in each language, so they can find a title whose text is what the test
        // wants to know.
        const std::array<std::string_view, 4> ids{"main-menu-file", "main-menu-edit",
                                                  "main-menu-view", "main-menu-help"};
        for (std::size_t i = 0; i < ids.size(); ++i) {
            EXPECT_EQ(widget_label(result.dump, ids[i]), c.titles[i]);
        }
    }
}

// The fretboard scene on the G major practice project, its step 2 (Em)
// selected.
const Json* widget_labelled(const Json& dump, std::string_view label) {
    // Returns the first match as a pointer into the dump, or null, while a label in a step means
    // the last widget with it.
    for (const Json& widget : dump["widgets"]) {
        if (widget["label"] == label) {
            return &widget;
        }
    }
    return nullptr;
}

TEST(FretboardScene, StepTilesSummariseEachStepsTiesAndChokes) {
    const Result result =
        run({"--scene", "fretboard", "--size", "1600x1000", "--step", "frames:2"});
    ASSERT_EQ(result.exit, Exit::Ok) << result.err;
    // Ids count from 0 and the tiles show numbers from 1, so step-tile-1 is step 2. The label has
    // one line each for number and chord, for the length, and for the ties or chokes with the
    // strings they concern.
    EXPECT_EQ(widget_of(result.dump, "step-tile-1")["label"], "2   Em\n4 beats\nTie S5,3,2");
    EXPECT_EQ(widget_of(result.dump, "step-tile-3")["label"], "4   D\n2 beats\nChoke S5");
    EXPECT_EQ(widget_of(result.dump, "fretboard")["kind"], "panel");
    EXPECT_EQ(result.dump["memory"]["visible_frets"], 12);
}

TEST(FretboardScene, AClickOnACellQueuesSetFretAndTheCellShowsSelected) {
    const Result result = run({"--scene", "fretboard", "--size", "1600x1000", "--step",
                               "click:@String 6, fret 3, G", "--step", "wait:2"});
    ASSERT_EQ(result.exit, Exit::Ok) << result.err;
    // The label speaks of string 6, the action and the id of string 0: the lowest string has the
    // highest number on screen and the first index in the data.
    EXPECT_EQ(result.dump["actions"],
              Json::array({Json{{"kind", "SetFret"}, {"string", 0}, {"position", 3}}}));
    // The selected state is part of the label, so the text that found the cell for the click no
    // longer matches it.
    const Json* cell = widget_labelled(result.dump, "String 6, fret 3, G, selected");
    // A null pointer must end the test before the next line reads through it.
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ((*cell)["id"], "fret-0-3");
}

} // namespace run_test
} // namespace
} // namespace viewbench
