// Spelling pitch classes, reading note names and splitting chord roots.
#include <harmony_core/note/note_name.hpp>

#include "harmony_test_support.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

namespace {
namespace note_name_test {

using harmony_core::HarmonyError;
using harmony_core::HarmonyErrorKind;
using harmony_core::PitchClass;

// Checks note names in both directions. Numbers are spelled with sharps, and text is read back to
// a pitch class whichever way it is spelled, so names that differ may meet in one value. Chord
// symbols are first cut into a root and a remainder, and the root piece must then be readable by
// the pitch name parser. Refusals go through the shared support helpers, which compare the error
// itself and its sentence.
TEST(PitchName, SpellsEveryPitchClassWithSharps) {
    const char* const expected[] = {"C",  "C#", "D",  "D#", "E",  "F",
                                    "F#", "G",  "G#", "A",  "A#", "B"};
    for (int i = 0; i < harmony_core::pitch_class_count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(harmony_core::pitch_name(harmony_core::pitch_class_of(i)), expected[i]);
    }
}

TEST(MidiNoteLabel, NamesTheOctaveFromMiddleCInOctaveFour) {
    // The octave is midi / 12 - 1 and the name comes from midi % 12. So 60 gives 5 - 1 = 4 and C,
    // 59 is still B3, and 127 gives 10 - 1 = 9 with remainder 7, G9.
    const std::pair<std::uint8_t, const char*> cases[] = {
        {0, "C-1"}, {11, "B-1"}, {12, "C0"},  {40, "E2"},
        {59, "B3"}, {60, "C4"},  {61, "C#4"}, {127, "G9"},
    };
    for (const auto& [midi, expected] : cases) {
        // Widened to int because a std::uint8_t would be streamed as a character.
        SCOPED_TRACE(int{midi});
        EXPECT_EQ(harmony_core::midi_note_label(midi), expected);
    }
}

TEST(ParsePitchName, ReadsLettersAccidentalsAndEnharmonics) {
    struct Case {
        std::string text;
        PitchClass expected;
    };
    // The first letter is the note in either case, and a following b or B is a flat, so "bb", "Bb"
    // and "BB" all read as A#. Accidentals wrap around the octave: B# goes up to C and Cb goes
    // down to B.
    const Case cases[] = {
        {" c# ", PitchClass::Cs},
        {"Db", PitchClass::Cs},
        {"E#", PitchClass::F},
        {"Fb", PitchClass::E},
        {"B#", PitchClass::C},
        {"Cb", PitchClass::B},
        {"bb", PitchClass::As},
        {"Bb", PitchClass::As},
        {"BB", PitchClass::As},
        {"B\u266D", PitchClass::As}, // music flat sign
        {"f\u266F", PitchClass::Fs}, // music sharp sign
        {"g", PitchClass::G},
        {"\u00A0Ab\u3000", PitchClass::Gs}, // no-break and ideographic space
        {"\tE\n", PitchClass::E},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(harmony_core::parse_pitch_name(c.text), c.expected);
    }
}

TEST(ParsePitchName, RefusesWithTheTextAsPassedIn) {
    // One accidental is the limit, even where two would cancel out as in "C#b". Space is dropped
    // only at the ends, so "C #" is refused. Blank text counts as an invalid root here, whereas
    // split_chord_root calls it an invalid chord name.
    const std::string refused[] = {
        "C##",
        "H",
        "Cx",
        "",
        "   ",
        " H ",
        "Dbb",
        "C#b",
        "#",
        "C\u266E",
        "Ebm",
        "C #",
        "A1",
        "\xFF",
        // A sign is never a letter, though a flat rewrites to B.
        "\u266D",
        "\u266D\u266D",
        "\u266F",
    };
    for (const std::string& text : refused) {
        SCOPED_TRACE(text);
        // The error holds the untrimmed text: " H " is reported with both of its spaces.
        harmony_core::expect_refusal(harmony_core::parse_pitch_name(text),
                                     {HarmonyErrorKind::InvalidRoot, text},
                                     "invalid root: " + text);
    }
}

TEST(SplitChordRoot, CutsAfterTheLetterAndOneAccidental) {
    struct Case {
        std::string symbol;
        std::string root;
        std::string remainder;
    };
    // A b or B right after the letter is taken as a flat before anything else, so "Bbm7" cuts to
    // "Bb" and "m7". Outer space is dropped, but the root keeps its case and its accidental sign
    // as typed. A second accidental is not judged here: "D##" leaves "#" in the remainder.
    const Case cases[] = {
        {"Bbm7", "Bb", "m7"},
        {"Bm7", "B", "m7"},
        {"EBm", "EB", "m"}, // E flat minor
        {"C", "C", ""},
        {" f#m7b5 ", "f#", "m7b5"},
        {"G\u266D7", "G\u266D", "7"},
        {"A\u266Fdim", "A\u266F", "dim"},
        {"C/E", "C", "/E"},
        {"D##", "D#", "#"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        const auto split = harmony_core::split_chord_root(c.symbol);
        // Stops the test before the lines below dereference a missing result.
        ASSERT_TRUE(split.has_value()) << split.error().message();
        EXPECT_EQ(split->root, c.root);
        EXPECT_EQ(split->remainder, c.remainder);
        EXPECT_TRUE(harmony_core::parse_pitch_name(split->root).has_value());
    }
}

TEST(SplitChordRoot, RefusesBlankTextAndForeignRoots) {
    using K = HarmonyErrorKind;
    const harmony_core::RefusalCase cases[] = {
        {"", {K::InvalidChordName, ""}, "invalid chord name: "},
        {"  \t", {K::InvalidChordName, "  \t"}, "invalid chord name:   \t"},
        {"X7", {K::InvalidRoot, "X7"}, "invalid root: X7"},
        {" h7 ", {K::InvalidRoot, "h7"}, "invalid root: h7"},
        {"7", {K::InvalidRoot, "7"}, "invalid root: 7"},
        {"\u266DE", {K::InvalidRoot, "\u266DE"}, "invalid root: \u266DE"},
    };
    harmony_core::expect_refusals(
        cases, [](const std::string& symbol) { return harmony_core::split_chord_root(symbol); });
}

} // namespace note_name_test
} // namespace
