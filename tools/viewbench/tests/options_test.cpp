// The bench's command line: options, steps and key chords.
#include "options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace viewbench {
namespace {
namespace options_test {

// Checks how argument lists become Options, how single steps and chords are read, and how the
// usage text lists the scenes. Accepted input is compared field by field, refused input by its
// error text, so rewording a parser message means changing it here too. Step and chord errors are
// also provoked through --step, which shows that parse_options hands them on unchanged. The helper
// takes a vector so that a test can write its arguments as a braced list.
std::expected<Options, std::string> parse(std::vector<std::string_view> arguments) {
    return parse_options(arguments);
}

// Puts the options of a scene run into one list. --set, --probe and --step come twice to show that
// they add up in the order given; --app, --project and --help are left to the next test.
TEST(ParseOptions, ReadsEveryOption) {
    const auto options =
        parse({"--scene",  "chrome",       "--size",   "1400x900",    "--theme", "light",
               "--lang",   "zh-CN",        "--set",    "maximized=1", "--set",   "label=a=b",
               "--window", "--screenshot", "shot.png", "--probe",     "5,5",     "--probe",
               "100,20",   "--paint",      "--dump",   "out.json",    "--step",  "frames:5",
               "--step",   "click:@Close"});
    // A failed parse has no value to read, so the test stops here and prints the error.
    ASSERT_TRUE(options) << options.error();
    EXPECT_EQ(options->scene, "chrome");
    EXPECT_EQ(options->width, 1400);
    EXPECT_EQ(options->height, 900);
    EXPECT_EQ(options->theme, ThemeChoice::Light);
    EXPECT_EQ(options->language, "zh-CN");
    ASSERT_EQ(options->settings.size(), 2u);
    // The first equals sign splits key from value, so "label=a=b" keeps the second one in its
    // value.
    EXPECT_EQ(options->settings[1], (std::pair<std::string, std::string>{"label", "a=b"}));
    EXPECT_TRUE(options->window);
    EXPECT_EQ(options->screenshot, "shot.png");
    EXPECT_EQ(options->probes, (std::vector<Probe>{{5, 5}, {100, 20}}));
    EXPECT_TRUE(options->paint);
    ASSERT_TRUE(options->dump);
    EXPECT_EQ(options->dump->path, "out.json");
    ASSERT_EQ(options->steps.size(), 2u);
    EXPECT_EQ(std::get<step::Frames>(options->steps[0]).count, 5u);
    EXPECT_EQ(std::get<step::Pointer>(options->steps[1]).target, (Selector{true, "Close"}));
}

// --dump may stand alone, so the parser has to tell a path from whatever comes next. At the end of
// the list, before another option or before a single dash, it has no path.
TEST(ParseOptions, DefaultsAndTheDumpsOptionalPath) {
    const auto plain = parse({"--scene", "motion", "--dump"});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->width, 800);
    EXPECT_EQ(plain->theme, ThemeChoice::Dark);
    EXPECT_EQ(plain->language, "en");
    // Two optionals are nested: the outer one says that a dump was asked for, the inner one where
    // it goes.
    ASSERT_TRUE(plain->dump);
    EXPECT_FALSE(plain->dump->path) << "no path: standard output";

    const auto before_step = parse({"--scene", "motion", "--dump", "--step", "frames:5"});
    ASSERT_TRUE(before_step);
    EXPECT_FALSE(before_step->dump->path);
    // Were --step taken as the dump's path, "frames:5" would be left over and no step would be
    // read.
    EXPECT_EQ(before_step->steps.size(), 1u);
    EXPECT_FALSE(parse({"--scene", "motion", "--dump", "-"})->dump->path);
    EXPECT_TRUE(parse({"--help"})->help);
    const auto app = parse({"--app", "--project", "g.lutmora", "--window"});
    ASSERT_TRUE(app);
    EXPECT_TRUE(app->app);
    EXPECT_EQ(app->project, "g.lutmora");
}

TEST(ParseOptions, RefusesWhatItCannotRead) {
    struct Case {
        std::vector<std::string_view> arguments;
        std::string error;
    };
    // Values sit just outside their rules: a side of 8 is under 16, a count of 0 under 1, and nan
    // cannot be caught by comparing with a range. The rows with a bad --probe also pass --window,
    // so that the missing window cannot be the cause. In the last row the first chord is good, and
    // the error quotes only the second.
    const std::vector<Case> cases{
        {{}, "--scene or --app is required"},
        {{"--app", "--scene", "m"}, "--app runs the program, not a scene: drop --scene"},
        {{"--scene", "m", "--project", "a.lutmora"},
         "--project opens a project in the program: add --app"},
        {{"--scene"}, "--scene needs a value"},
        {{"--scene", "m", "--bogus"}, "unknown option \"--bogus\""},
        {{"--scene", "m", "--size", "800"}, "--size takes WxH, each from 16 to 8192, not \"800\""},
        {{"--scene", "m", "--size", "8x600"},
         "--size takes WxH, each from 16 to 8192, not \"8x600\""},
        {{"--scene", "m", "--theme", "blue"}, "--theme is dark or light, not \"blue\""},
        {{"--scene", "m", "--lang", "en US"}, "--lang takes a language code, not \"en US\""},
        {{"--scene", "m", "--set", "=1"}, "--set takes KEY=VALUE, not \"=1\""},
        {{"--scene", "m", "--set", "flag"}, "--set takes KEY=VALUE, not \"flag\""},
        {{"--scene", "m", "--window", "--probe", "5"}, "--probe takes X,Y in pixels, not \"5\""},
        {{"--scene", "m", "--window", "--probe", "-1,4"},
         "--probe takes X,Y in pixels, not \"-1,4\""},
        {{"--scene", "m", "--probe", "5,5"},
         "--screenshot and --probe read the window: add --window"},
        {{"--scene", "m", "--screenshot", "a.png"},
         "--screenshot and --probe read the window: add --window"},
        {{"--scene", "m", "--step", "frames:0"},
         "frames:N takes a count from 1 to 100000, not \"0\""},
        {{"--scene", "m", "--step", "frames:2x"},
         "frames:N takes a count from 1 to 100000, not \"2x\""},
        {{"--scene", "m", "--step", "wait:-1"}, "wait:S takes seconds from 0 to 3600, not \"-1\""},
        {{"--scene", "m", "--step", "wait:nan"},
         "wait:S takes seconds from 0 to 3600, not \"nan\""},
        {{"--scene", "m", "--step", "jump:3"}, "unknown step \"jump:3\""},
        {{"--scene", "m", "--step", "release:x"}, "unknown step \"release:x\""},
        {{"--scene", "m", "--step", "click:"}, "a step needs a widget id or @label"},
        {{"--scene", "m", "--step", "hover:@"}, "a step needs a widget id or @label"},
        {{"--scene", "m", "--step", "key:hyper+a"}, "unknown modifier \"hyper\" in \"hyper+a\""},
        {{"--scene", "m", "--step", "key:ctrl+"}, "unknown key \"\" in \"ctrl+\""},
        {{"--scene", "m", "--step", "keys:ctrl+z,ctrl+zz"}, "unknown key \"zz\" in \"ctrl+zz\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const auto options = parse(c.arguments);
        // An accepted case has no error to compare, so the test must stop before reading one.
        ASSERT_FALSE(options);
        EXPECT_EQ(options.error(), c.error);
    }
}

// std::get throws when the variant holds another alternative, so a step read as the wrong kind
// fails before its fields are compared.
TEST(ParseStep, ReadsEachKind) {
    EXPECT_EQ(std::get<step::Wait>(*parse_step("wait:0.25")).seconds, 0.25);
    EXPECT_TRUE(std::holds_alternative<step::Release>(*parse_step("release")));
    const auto press = std::get<step::Pointer>(*parse_step("press:btn-0-0"));
    EXPECT_EQ(press.action, step::PointerAction::Press);
    EXPECT_EQ(press.target, (Selector{false, "btn-0-0"}));
    EXPECT_EQ(std::get<step::Pointer>(*parse_step("rclick:@A label")).action,
              step::PointerAction::RightClick);
    // Text to type may hold colons, since only the first one ends the kind.
    EXPECT_EQ(std::get<step::Type>(*parse_step("type:Am7:b")).text, "Am7:b");
    const auto keys = std::get<step::Keys>(*parse_step("keys:ctrl+s,ctrl+z"));
    ASSERT_EQ(keys.chords.size(), 2u);
    EXPECT_EQ(keys.chords[1].key, SDLK_z);
    // The word comma names the key without the character that a keys step splits at, and a key
    // step yields a list of one chord.
    EXPECT_EQ(std::get<step::Keys>(*parse_step("key:ctrl+comma")).chords.size(), 1u);
    EXPECT_EQ(std::get<step::Until>(*parse_step("until:status-text=Playing")),
              (step::Until{Selector{false, "status-text"}, "Playing"}));
    EXPECT_EQ(std::get<step::Until>(*parse_step("until:@Play=a=b")),
              (step::Until{Selector{true, "Play"}, "a=b"}))
        << "the first = ends the selector";
    EXPECT_EQ(parse_step("until:status-text").error(),
              "until:SEL=LABEL names a widget and the label it waits for, not \"status-text\"");
    // With nothing before the equals sign the selector is empty and is refused, though a label is
    // given.
    EXPECT_FALSE(parse_step("until:=Playing"));
    EXPECT_EQ(std::get<step::Await>(*parse_step("await:@Browse")),
              (step::Await{Selector{true, "Browse"}, false}));
    EXPECT_EQ(std::get<step::Await>(*parse_step("gone:lutmora-settings")),
              (step::Await{Selector{false, "lutmora-settings"}, true}));
    EXPECT_EQ(parse_step("await:").error(), "a step needs a widget id or @label");
}

// Keycode and scancode are checked separately because SDL orders the digits differently: 0 comes
// before 1 among the keycodes but after 9 among the scancodes. The rows "0" and "ctrl+1" stand on
// either side of that special case.
TEST(ParseChord, ModifiersAndKeysInAnyCase) {
    using quira_kit::Modifiers;
    struct Case {
        std::string_view text;
        SDL_Keycode key;
        SDL_Scancode scancode;
        Modifiers modifiers;
    };
    const std::vector<Case> cases{
        {"ctrl+shift+z", SDLK_z, SDL_SCANCODE_Z, Modifiers::ctrl() | Modifiers::shift()},
        {"Shift+Space", SDLK_SPACE, SDL_SCANCODE_SPACE, Modifiers::shift()},
        {"cmd+comma", SDLK_COMMA, SDL_SCANCODE_COMMA, Modifiers::ctrl()},
        {"escape", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, Modifiers::none()},
        {"enter", SDLK_RETURN, SDL_SCANCODE_RETURN, Modifiers::none()},
        {"alt+super+f12", SDLK_F12, SDL_SCANCODE_F12, Modifiers::alt() | Modifiers::super()},
        {"0", SDLK_0, SDL_SCANCODE_0, Modifiers::none()},
        {"ctrl+1", SDLK_1, SDL_SCANCODE_1, Modifiers::ctrl()},
        {"down", SDLK_DOWN, SDL_SCANCODE_DOWN, Modifiers::none()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        const auto chord = parse_chord(c.text);
        ASSERT_TRUE(chord) << chord.error();
        EXPECT_EQ(chord->key, c.key);
        EXPECT_EQ(chord->scancode, c.scancode);
        EXPECT_EQ(chord->modifiers, c.modifiers);
    }
    // One past the last function key the parser knows, and a modifier with no key after it.
    EXPECT_FALSE(parse_chord("f13"));
    EXPECT_FALSE(parse_chord("shift"));
}

TEST(UsageText, ListsTheScenes) {
    const std::vector<std::string_view> names{"motion", "chrome"};
    const std::string text = usage_text(names);
    EXPECT_TRUE(text.starts_with("Usage: viewbench --scene NAME"));
    // Names keep the order given, with one space between them and the line break right after the
    // last. The option descriptions are not compared, so they can change freely.
    EXPECT_NE(text.find("Scenes: motion chrome\n"), std::string::npos);
}

} // namespace options_test
} // namespace
} // namespace viewbench
