// Basic chord qualities, the quick reading and the classified fallback.
#include <harmony_core/catalog/basic_chord.hpp>

#include "harmony_test_support.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {
namespace catalog_basic_chord_test {

using harmony_core::BasicQuality;
using harmony_core::HarmonyError;
using harmony_core::HarmonyErrorKind;
using harmony_core::Interval;
using harmony_core::PitchClass;

// These tests pin the table of basic qualities and the reader that turns a chord symbol into a
// name, a basic quality, a formula, a root and an optional bass. The table test checks suffixes
// and intervals directly, and the parsing tests then run symbols through parse_basic_chord, first
// those it must accept and then those it must refuse. The last test takes a parsed chord one step
// further, to its pitch classes. The cases sit in local tables, and the tests share no state.
TEST(BasicQualityTable, GivesEachQualitysSuffixAndIntervals) {
    using Q = BasicQuality;
    struct Case {
        BasicQuality quality;
        std::string suffix;
        std::vector<Interval> intervals;
    };
    // Intervals are semitones above the root and are not folded into one octave: the ninth of add9
    // is 14, not 2, and the 13 chord runs up to 21.
    const Case cases[] = {
        {Q::Major, "", {0, 4, 7}},
        {Q::MinorMajor7, "mMaj7", {0, 3, 7, 11}},
        {Q::HalfDiminished7, "m7b5", {0, 3, 6, 10}},
        {Q::Augmented, "aug", {0, 4, 8}},
        {Q::Dominant7Sus4, "7sus4", {0, 5, 7, 10}},
        {Q::Add9, "add9", {0, 4, 7, 14}},
        {Q::Dominant13, "13", {0, 4, 7, 10, 14, 17, 21}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suffix);
        EXPECT_EQ(harmony_core::quality_suffix(c.quality), c.suffix);
        // The result is copied into a vector so that both sides of the comparison have the same
        // type and the order of the intervals counts too.
        const auto intervals = harmony_core::basic_quality_intervals(c.quality);
        EXPECT_EQ(std::vector<Interval>(intervals.begin(), intervals.end()), c.intervals);
    }
}

// The basic quality is a coarse class, while the formula keeps the exact tones. C7b9 is classed as
// Dominant7, yet its formula still holds the 13 that Dominant7 lacks; C5 is classed as Major
// although it has no third.
TEST(ParseBasicChord, ReadsQuicklyOrClassifiesTheFullFormula) {
    using P = PitchClass;
    using Q = BasicQuality;
    // Shortens the rows; it converts to an empty optional in the bass field.
    constexpr std::nullopt_t none = std::nullopt;
    struct Case {
        std::string symbol;
        std::string name;
        BasicQuality basic;
        std::vector<Interval> formula;
        PitchClass root;
        std::optional<PitchClass> bass;
    };
    // The case of a lone M decides the quality: CM7 is a major seventh and Cm7 a minor seventh.
    // Spelled-out words may be in capitals, as in AMIN7 and CMAJ7. Names come back in sharps, so
    // Bb+ is named A#aug.
    const Case cases[] = {
        // Quick reading.
        {"Am7", "Am7", Q::Minor7, {0, 3, 7, 10}, P::A, none},
        {"AMIN7", "Am7", Q::Minor7, {0, 3, 7, 10}, P::A, none},
        {"CM7", "Cmaj7", Q::Major7, {0, 4, 7, 11}, P::C, none},
        {"CMAJ7", "Cmaj7", Q::Major7, {0, 4, 7, 11}, P::C, none},
        {"Cm7", "Cm7", Q::Minor7, {0, 3, 7, 10}, P::C, none},
        {"CM", "C", Q::Major, {0, 4, 7}, P::C, none},
        {"CM9", "Cmaj9", Q::Major9, {0, 4, 7, 11, 14}, P::C, none},
        {"C/G", "C/G", Q::Major, {0, 4, 7}, P::C, P::G},
        {" G7 / b ", "G7/B", Q::Dominant7, {0, 4, 7, 10}, P::G, P::B},
        {"Cdim7", "Cdim7", Q::Diminished7, {0, 3, 6, 9}, P::C, none},
        {"Chalf-dim", "Cm7b5", Q::HalfDiminished7, {0, 3, 6, 10}, P::C, none},
        {"C\u00F8", "Cm7b5", Q::HalfDiminished7, {0, 3, 6, 10}, P::C, none},
        {"Cm\u03947", "CmMaj7", Q::MinorMajor7, {0, 3, 7, 11}, P::C, none},
        {"Cminmajor7", "CmMaj7", Q::MinorMajor7, {0, 3, 7, 11}, P::C, none},
        {"Csus7", "C7sus4", Q::Dominant7Sus4, {0, 5, 7, 10}, P::C, none},
        {"Bb+", "A#aug", Q::Augmented, {0, 4, 8}, P::As, none},
        {"Emin6", "Em6", Q::Minor6, {0, 3, 7, 9}, P::E, none},
        // Fallback through the full reader.
        {"C6/9", "C6/9", Q::Major, {0, 4, 7, 9, 14}, P::C, none},
        {"C7b9", "C7b9", Q::Dominant7, {0, 4, 7, 10, 13}, P::C, none},
        {"C7sus2", "C7sus2", Q::Dominant7, {0, 2, 7, 10}, P::C, none},
        {"C5", "C5", Q::Major, {0, 7}, P::C, none},
        {"Cm7b9", "Cm7b9", Q::Minor7, {0, 3, 7, 10, 13}, P::C, none},
        {"Cmb6", "Cmb6", Q::Minor, {0, 3, 7, 8}, P::C, none},
        {"C^7", "Cmaj7", Q::Major7, {0, 4, 7, 11}, P::C, none},
        {"Cm11b5", "Cm11b5", Q::HalfDiminished7, {0, 3, 6, 10, 14, 17}, P::C, none},
        {"CmMaj9", "CmMaj9", Q::MinorMajor7, {0, 3, 7, 11, 14}, P::C, none},
        {"Cmaj7#11", "Cmaj7#11", Q::Major7, {0, 4, 7, 11, 18}, P::C, none},
        {"C9sus4", "C9sus4", Q::Dominant7Sus4, {0, 5, 7, 10, 14}, P::C, none},
        {"C7susadd3", "C7susadd3", Q::Dominant7, {0, 4, 5, 7, 10}, P::C, none},
        {"Cadd11", "Cadd11", Q::Major, {0, 4, 7, 17}, P::C, none},
        {"Dm6/9/A", "Dm6/9/A", Q::Minor, {0, 3, 7, 9, 14}, P::D, P::A},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        const auto chord = harmony_core::parse_basic_chord(c.symbol);
        // Stops the test on a refusal, since the lines below dereference the result.
        ASSERT_TRUE(chord.has_value()) << chord.error().message();
        EXPECT_EQ(chord->name, c.name);
        EXPECT_EQ(chord->basic, c.basic);
        EXPECT_EQ(chord->formula, c.formula);
        EXPECT_EQ(chord->root, c.root);
        EXPECT_EQ(chord->bass, c.bass);
    }
}

// A refusal carries the text that could not be read. For a bad quality or bass that is what
// follows the root, slash included, so C/X reports /X; for a bad root it is the symbol X itself.
// Blank input of either sort reports an empty text.
TEST(ParseBasicChord, ReportsOnlyTheFullReadersErrors) {
    using K = HarmonyErrorKind;
    const harmony_core::RefusalCase cases[] = {
        {"", {K::InvalidChordName, ""}, "invalid chord name: "},
        {" \t ", {K::InvalidChordName, ""}, "invalid chord name: "},
        {"C/X", {K::UnsupportedQuality, "/X"}, "unsupported chord quality: /X"},
        {"C/", {K::UnsupportedQuality, "/"}, "unsupported chord quality: /"},
        {"X", {K::InvalidRoot, "X"}, "invalid root: X"},
        {"Cmi", {K::UnsupportedQuality, "mi"}, "unsupported chord quality: mi"},
    };
    harmony_core::expect_refusals(
        cases, [](const std::string& symbol) { return harmony_core::parse_basic_chord(symbol); });
}

// A is 9, so the intervals 0, 4, 7, 10 and 14 give 9, 13, 16, 19 and 23, which fold modulo 12 to
// A, C#, E, G and B. The order is that of the formula, not of pitch, and G appears once, at the
// place of interval 10, although it is also the bass.
TEST(BasicChordPitchClasses, FoldTheFormulaOntoTheRoot) {
    const auto chord = harmony_core::parse_basic_chord("A9/G");
    ASSERT_TRUE(chord.has_value());
    EXPECT_EQ(chord->pitch_classes(),
              (std::vector<PitchClass>{PitchClass::A, PitchClass::Cs, PitchClass::E, PitchClass::G,
                                       PitchClass::B}));
}

} // namespace catalog_basic_chord_test
} // namespace
