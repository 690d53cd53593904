// The application's theme palette and the colours of degrees and chord
// tones.
#include "views/palette.hpp"

#include <quira_kit/host/simulated_input.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {
namespace palette_test {

using harmony_core::PitchClass;
using lutmora::views::degree_color;
using lutmora::views::interval_color;
using lutmora::views::palette_for_theme;
using lutmora::views::ViewPalette;
using quira_kit::Color;
using quira_kit::Theme;

// Every slot a colour of its own, so a colour tells its slot.
ViewPalette numbered_palette() {
    ViewPalette palette;
    for (int number = 1; number <= ViewPalette::slot_count; ++number) {
        const auto n = static_cast<std::uint8_t>(number);
        // Slots count from 1 and the array from 0: slot 18 is stored at index 17 as (18, 18, 100).
        // Since no two slots share a colour, an equal colour in the tests below means the same
        // slot.
        palette.colours[static_cast<std::size_t>(number - 1)] = Color::opaque(n, n, 100);
    }
    return palette;
}

// Only the canvas and the warning colour are pinned by value. Text, muted text and the three flags
// must equal the kit's palette of the same brightness, and the remaining slots need only be
// opaque.
TEST(ThemePalette, SetsTwelveOpaqueSlotsAndKeepsTheKitsTextAndFlags) {
    struct Case {
        bool dark;
        Theme kit;
        Color canvas;
        Color warning;
    };
    const Case cases[] = {
        {true, Theme::dark_palette(), Color::opaque(14, 15, 18), Color::opaque(245, 184, 65)},
        {false, Theme::light_palette(), Color::opaque(250, 249, 246), Color::opaque(194, 114, 14)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dark ? "dark" : "light");
        const Theme palette = palette_for_theme(c.dark);
        EXPECT_EQ(palette.canvas, c.canvas);
        EXPECT_EQ(palette.warning, c.warning);
        EXPECT_EQ(palette.text, c.kit.text);
        EXPECT_EQ(palette.text_muted, c.kit.text_muted);
        EXPECT_EQ(palette.dark, c.kit.dark);
        EXPECT_EQ(palette.reduced_motion, c.kit.reduced_motion);
        EXPECT_EQ(palette.comfortable, c.kit.comfortable);
        // Walking the kit's own slot table means that a slot added there is checked for opacity
        // without a change here.
        for (const quira_kit::ThemeSlot& slot : quira_kit::theme_slots) {
            // These two are taken over from the kit and already compared above, so their alpha is
            // not this palette's to fix.
            if (slot.colour == &Theme::text || slot.colour == &Theme::text_muted) {
                continue;
            }
            SCOPED_TRACE(std::string(slot.name));
            EXPECT_EQ((palette.*slot.colour).a, 255);
        }
    }
}

TEST(ThemePalette, IsTheThemeInForceOnceInstalled) {
    quira_kit::Host host;
    quira_kit::SimulatedDriver driver(host, ImVec2(800, 600));
    // Dark comes twice, so the last pass shows that installing a theme replaces the previous one
    // in both directions.
    for (const bool dark : {true, false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const Theme palette = palette_for_theme(dark);
        Theme current;
        driver.frame([&](quira_kit::Host& h) {
            Theme::install(h, palette);
            // Read while the frame is running and copied out, because the comparison happens after
            // the frame has ended.
            current = Theme::current(h);
        });
        EXPECT_EQ(current, palette);
    }
}

// An alteration sign, "°" or "b5" outranks the numeral: "ii7b5" gives 18 where plain "ii" gives
// 16. Numerals match in either case, the signs do not. Longer numerals must win over their own
// beginnings, or "iii" (15) would be taken for "ii" (16) and "vi" (15) for "v" (17).
TEST(DegreeColor, ColoursEachHarmonicFunction) {
    struct Case {
        std::string_view degree;
        int slot;
    };
    const Case cases[] = {
        {"vii°", 18},  // diminished
        {"viiø", 18},  // the leading tone, by its numeral
        {"iiø7", 16},  // a half-diminished ii without "b5" keeps its group
        {"bVII", 18},  // altered
        {"#iv°", 18},  // altered and diminished
        {" V7 ", 17},  // white space around it ignored
        {"ii7b5", 18}, // half-diminished, although it begins with II
        {"IV", 16},    // predominant
        {"vi", 15},    // tonic group
        {"", 14},      // no numeral
        {"Cmaj7", 14}, // a chord symbol, not a numeral
        {"I", 15},
        {"Imaj7", 15},
        {"iii", 15},
        {"ii", 16},
        {"v", 17},
        {"VI7", 15},
        {"\u00a0\u3000vi\t", 15}, // Unicode white space trimmed too
        {" #iv", 18},             // trimmed before the leading sign is seen
        {"   ", 14},
        {"IIB5", 16}, // only a lower-case "b5" is a flat fifth
        {"BVII", 14}, // nor is an upper-case "B" a flat sign
    };
    const ViewPalette palette = numbered_palette();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.degree));
        EXPECT_EQ(degree_color(palette, c.degree), palette.slot(c.slot));
    }
}

// The distance is counted upwards from the root and wraps at twelve. A to C is 0 - 9 = -9, which
// wraps to 3 and gives slot 12; B to F sharp is 6 - 11 = -5, which wraps to 7 and gives 13.
// Direction matters: C to G is 7 (slot 13), G to C is 5 (slot 14).
TEST(IntervalColor, ColoursEachToneByItsDistanceFromTheRoot) {
    struct Case {
        PitchClass root;
        PitchClass pitch;
        int slot;
    };
    const Case cases[] = {
        {PitchClass::C, PitchClass::E, 12},  {PitchClass::C, PitchClass::G, 13},
        {PitchClass::C, PitchClass::B, 14},  {PitchClass::C, PitchClass::D, 14},
        {PitchClass::C, PitchClass::C, 11},  {PitchClass::C, PitchClass::Ds, 12},
        {PitchClass::C, PitchClass::Fs, 14}, {PitchClass::A, PitchClass::C, 12},
        {PitchClass::A, PitchClass::E, 13},  {PitchClass::B, PitchClass::Fs, 13},
        {PitchClass::G, PitchClass::C, 14},  {PitchClass::E, PitchClass::E, 11},
    };
    const ViewPalette palette = numbered_palette();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "root " << int(harmony_core::index_of(c.root))
                                        << ", pitch " << int(harmony_core::index_of(c.pitch)));
        const lutmora::views::IntervalColors colours = interval_color(palette, c.root, c.pitch);
        EXPECT_EQ(colours.tone, palette.slot(c.slot));
        // The text colour does not depend on the interval.
        EXPECT_EQ(colours.text, palette.slot(19));
    }
}

TEST(IntervalColor, WithoutARootEveryToneIsTheRootColour) {
    const ViewPalette palette = numbered_palette();
    // The missing root is made from the reserved byte instead of a plain nullopt. If that byte
    // turned into a real pitch class, tones at other distances would leave slot 11 and the loop
    // would fail.
    const std::optional<PitchClass> no_root =
        harmony_core::pitch_class_from_byte(harmony_core::no_pitch_class);
    for (int pc = 0; pc < harmony_core::pitch_class_count; ++pc) {
        SCOPED_TRACE(pc);
        const lutmora::views::IntervalColors colours =
            interval_color(palette, no_root, harmony_core::pitch_class_of(pc));
        EXPECT_EQ(colours.tone, palette.slot(11));
        EXPECT_EQ(colours.text, palette.slot(19));
    }
}

// The two values lie just outside either end of the range. Each statement runs in a child process,
// so the expected abort does not end the test program, and GoogleTest runs suites named with the
// DeathTest suffix first.
TEST(ViewPaletteDeathTest, ASlotOutsideOneToNineteenIsAProgramFault) {
    const ViewPalette palette = numbered_palette();
    EXPECT_DEATH((void)palette.slot(0), "numbered from 1 to 19");
    EXPECT_DEATH((void)palette.slot(20), "numbered from 1 to 19");
}

} // namespace palette_test
} // namespace
