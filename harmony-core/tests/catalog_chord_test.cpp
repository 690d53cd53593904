// Chord values, their names and the chord-symbol reader.
#include <harmony_core/catalog/chord.hpp>

#include <harmony_core/note/note_name.hpp>

#include "harmony_test_support.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {
namespace catalog_chord_test {

using harmony_core::Chord;
using harmony_core::chord_quality_catalog;
using harmony_core::ChordQuality;
using harmony_core::HarmonyError;
using harmony_core::HarmonyErrorKind;
using harmony_core::PitchClass;

// The tests build chords from a root, a catalog quality and an optional bass, and check that names
// and symbols lead to each other. First come the names and pitch classes of chords made directly,
// then a round trip of generated names through the reader, then looser spellings and shorthand,
// and last the symbols it must refuse. The helper here fetches a catalog row by its exact suffix
// for the tests that make chords by hand. Results are compared by row address as well as by value
// where the identity of the quality matters.
const ChordQuality& quality(std::string_view suffix) {
    const ChordQuality* found = harmony_core::find_chord_quality(suffix);
    EXPECT_NE(found, nullptr) << suffix;
    // The check above records a failure but does not stop, so a reference still has to be
    // returned. The first catalog row serves for that, and the test is marked as failed by then.
    return found != nullptr ? *found : chord_quality_catalog.front();
}

// A bass is printed whenever one is given, even when it equals the root, so C over C is named C/C
// and differs from plain C. The slash of 6/9 belongs to the suffix, which is why C6/9/G has two.
TEST(ChordMake, NamesRootSuffixAndBassWithSharps) {
    struct Case {
        PitchClass root;
        std::string suffix;
        std::optional<PitchClass> bass;
        std::string name;
    };
    const Case cases[] = {
        {PitchClass::C, "", std::nullopt, "C"},
        {PitchClass::As, "m7", std::nullopt, "A#m7"},
        {PitchClass::Cs, "maj7", PitchClass::Gs, "C#maj7/G#"},
        {PitchClass::C, "", PitchClass::C, "C/C"},
        {PitchClass::C, "6/9", PitchClass::G, "C6/9/G"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Chord chord = Chord::make(c.root, quality(c.suffix), c.bass);
        EXPECT_EQ(chord.name(), c.name);
        EXPECT_EQ(chord.root(), c.root);
        EXPECT_EQ(chord.bass(), c.bass);
        // The chord must give back the very catalog row it was made from, not a copy; other code
        // finds a quality's position by that identity.
        EXPECT_EQ(&chord.quality(), &quality(c.suffix));
    }
}

// Tones come in formula order, folded modulo 12: the 14 of C9 becomes D and stays last. The bass E
// is already a chord tone and is neither moved to the front nor repeated. In D/F the bass lies
// outside the chord, and F is absent from the result.
TEST(ChordPitchClasses, FollowTheFullFormulaWithoutTheBass) {
    const Chord c9 = Chord::make(PitchClass::C, quality("9"), PitchClass::E);
    EXPECT_EQ(c9.pitch_classes(),
              (std::vector<PitchClass>{PitchClass::C, PitchClass::E, PitchClass::G, PitchClass::As,
                                       PitchClass::D}));
    const Chord d_slash_f = Chord::make(PitchClass::D, quality(""), PitchClass::F);
    EXPECT_EQ(d_slash_f.pitch_classes(),
              (std::vector<PitchClass>{PitchClass::D, PitchClass::Fs, PitchClass::A}));
}

// With 12 roots, 81 qualities and 13 bass choices this reads back 12,636 names. It guards against
// ambiguous names, above all those in which a slash may start a bass or belong to 6/9.
TEST(ParseChordSymbol, EverySuffixOnEveryRootAndBassReadsBack) {
    for (int root = 0; root < harmony_core::pitch_class_count; ++root) {
        for (const ChordQuality& entry : chord_quality_catalog) {
            // The value -1 stands for a chord without a bass and must not reach pitch_class_of.
            for (int bass = -1; bass < harmony_core::pitch_class_count; ++bass) {
                // The explicit optional gives both branches a common type; nullopt and a bare
                // PitchClass have none.
                const std::optional<PitchClass> bass_pc =
                    bass < 0 ? std::nullopt
                             : std::optional<PitchClass>(harmony_core::pitch_class_of(bass));
                const Chord chord = Chord::make(harmony_core::pitch_class_of(root), entry, bass_pc);
                SCOPED_TRACE(chord.name());
                const auto parsed = harmony_core::parse_chord_symbol(chord.name());
                // The first name that cannot be read ends the whole test, not just this round of
                // the loop.
                ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
                EXPECT_EQ(*parsed, chord);
                EXPECT_EQ(&parsed->quality(), &entry);
            }
        }
    }
}

// Each spelling must come out under one canonical name, with sharps for the black keys and the
// catalog's own suffix.
TEST(ParseChordSymbol, ReadsForgivingSpellingsToCanonicalNames) {
    struct Case {
        std::string symbol;
        std::string name;
        std::string suffix;
        PitchClass root;
        std::optional<PitchClass> bass;
    };
    // Brackets, commas and blanks inside a symbol drop out, so C7 (b9, #11) reads as 7b9#11.
    // Directly after the root a b or B is a flat: bb7 is B flat seven, and EB7 is E flat seven.
    // Accidentals wrap around the octave, so Cb is 0 - 1, or 11, which is B, and E#m/B# becomes
    // Fm/C. A last slash starts a bass when a note follows, but C6/9 keeps its slash in the
    // suffix.
    const Case cases[] = {
        {"C", "C", "", PitchClass::C, std::nullopt},
        {"CM", "C", "", PitchClass::C, std::nullopt},
        {"Cmaj", "C", "", PitchClass::C, std::nullopt},
        {"Cmajor", "C", "", PitchClass::C, std::nullopt},
        {"c", "C", "", PitchClass::C, std::nullopt},
        {"Cm", "Cm", "m", PitchClass::C, std::nullopt},
        {"C-", "Cm", "m", PitchClass::C, std::nullopt},
        {"Cmin", "Cm", "m", PitchClass::C, std::nullopt},
        {"Cminor", "Cm", "m", PitchClass::C, std::nullopt},
        {"C/E", "C/E", "", PitchClass::C, PitchClass::E},
        {"C/e", "C/E", "", PitchClass::C, PitchClass::E},
        {"C6/9", "C6/9", "6/9", PitchClass::C, std::nullopt},
        {"C6/9/G", "C6/9/G", "6/9", PitchClass::C, PitchClass::G},
        {"C69", "C6/9", "6/9", PitchClass::C, std::nullopt},
        {"Cm6/9", "Cm6/9", "m6/9", PitchClass::C, std::nullopt},
        {"Bb7", "A#7", "7", PitchClass::As, std::nullopt},
        {"B\u266D7", "A#7", "7", PitchClass::As, std::nullopt},
        {"bb7", "A#7", "7", PitchClass::As, std::nullopt},
        {"EB7", "D#7", "7", PitchClass::Ds, std::nullopt},
        {"F\u266Fm", "F#m", "m", PitchClass::Fs, std::nullopt},
        {"Bbm7", "A#m7", "m7", PitchClass::As, std::nullopt},
        {"Db(maj7)/Ab", "C#maj7/G#", "maj7", PitchClass::Cs, PitchClass::Gs},
        {"C (maj7)", "Cmaj7", "maj7", PitchClass::C, std::nullopt},
        {"C7(b9,#11)", "C7b9#11", "7b9#11", PitchClass::C, std::nullopt},
        {"C7 (b9, #11)", "C7b9#11", "7b9#11", PitchClass::C, std::nullopt},
        {"C7 alt", "C7alt", "7alt", PitchClass::C, std::nullopt},
        {"  G7/B\t", "G7/B", "7", PitchClass::G, PitchClass::B},
        {"C-7", "Cm7", "m7", PitchClass::C, std::nullopt},
        {"C^", "Cmaj7", "maj7", PitchClass::C, std::nullopt},
        {"C\u03947", "Cmaj7", "maj7", PitchClass::C, std::nullopt},
        {"C\u25B37", "Cmaj7", "maj7", PitchClass::C, std::nullopt},
        {"Ch7", "Cm7b5", "m7b5", PitchClass::C, std::nullopt},
        {"C\u00F8", "Cm7b5", "m7b5", PitchClass::C, std::nullopt},
        {"C\u00B0", "Cdim", "dim", PitchClass::C, std::nullopt},
        {"C\u00B07", "Cdim7", "dim7", PitchClass::C, std::nullopt},
        {"C+", "Caug", "aug", PitchClass::C, std::nullopt},
        {"C2", "Csus2", "sus2", PitchClass::C, std::nullopt},
        {"Csus", "Csus4", "sus4", PitchClass::C, std::nullopt},
        {"CmMaj7", "CmMaj7", "mMaj7", PitchClass::C, std::nullopt},
        {"C-^7", "CmMaj7", "mMaj7", PitchClass::C, std::nullopt},
        {"Cmin^13", "CmMaj13", "mMaj13", PitchClass::C, std::nullopt},
        {"C^9#11", "Cmaj9#11", "maj9#11", PitchClass::C, std::nullopt},
        {"C7b13sus", "C7b13sus4", "7b13sus4", PitchClass::C, std::nullopt},
        {"Cmajadd4", "Cadd11", "add11", PitchClass::C, std::nullopt},
        {"Cminadd4", "Cmadd11", "madd11", PitchClass::C, std::nullopt},
        {"Cb", "B", "", PitchClass::B, std::nullopt},
        {"E#m/B#", "Fm/C", "m", PitchClass::F, PitchClass::C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        const auto chord = harmony_core::parse_chord_symbol(c.symbol);
        ASSERT_TRUE(chord.has_value()) << chord.error().message();
        EXPECT_EQ(chord->name(), c.name);
        EXPECT_EQ(chord->quality().suffix, c.suffix);
        EXPECT_EQ(chord->root(), c.root);
        EXPECT_EQ(chord->bass(), c.bass);
    }
}

// Every shorthand suffix the reader accepts, with the catalog suffix it
// stands for, on a root that keeps the name plain.
TEST(ParseChordSymbol, EveryAliasReadsAsItsCatalogSuffix) {
    struct Case {
        std::string alias;
        std::string suffix;
    };
    // Shorthand is accepted as whole suffixes and does not combine freely. The reader takes min7,
    // -9 and min13 but refuses min9, and it takes -7b5 but refuses -7b9, although m9 and m7b9 are
    // both in the catalog. A new spelling therefore needs its own row here.
    const Case cases[] = {
        {"M", ""},
        {"maj", ""},
        {"major", ""},
        {"-", "m"},
        {"min", "m"},
        {"minor", "m"},
        {"^", "maj7"},
        {"M7", "maj7"},
        {"^7", "maj7"},
        {"\u03947", "maj7"},
        {"\u25B37", "maj7"},
        {"h", "m7b5"},
        {"h7", "m7b5"},
        {"\u00F8", "m7b5"},
        {"\u00F87", "m7b5"},
        {"-7b5", "m7b5"},
        {"o", "dim"},
        {"\u00B0", "dim"},
        {"o7", "dim7"},
        {"\u00B07", "dim7"},
        {"+", "aug"},
        {"2", "sus2"},
        {"sus", "sus4"},
        {"M6", "6"},
        {"-6", "m6"},
        {"69", "6/9"},
        {"-69", "m6/9"},
        {"-7", "m7"},
        {"min7", "m7"},
        {"-9", "m9"},
        {"-11", "m11"},
        {"min13", "m13"},
        {"M9", "maj9"},
        {"^9", "maj9"},
        {"M13", "maj13"},
        {"^13", "maj13"},
        {"-^7", "mMaj7"},
        {"mmaj7", "mMaj7"},
        {"min^7", "mMaj7"},
        {"-^9", "mMaj9"},
        {"min^11", "mMaj11"},
        {"min^13", "mMaj13"},
        {"h9", "m9b5"},
        {"-b6", "mb6"},
        {"-#5", "m#5"},
        {"min7b6", "m7b6"},
        {"min9b6", "m9b6"},
        {"^7#5", "maj7#5"},
        {"^7#11", "maj7#11"},
        {"^9#11", "maj9#11"},
        {"7sus", "7sus4"},
        {"9sus", "9sus4"},
        {"13sus", "13sus4"},
        {"7b9sus", "7b9sus4"},
        {"7b13sus", "7b13sus4"},
        {"majadd4", "add11"},
        {"minadd4", "madd11"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alias);
        // None of the aliases starts with b or #, which after the D would be taken for an
        // accidental.
        const auto chord = harmony_core::parse_chord_symbol("D" + c.alias);
        ASSERT_TRUE(chord.has_value());
        EXPECT_EQ(chord->quality().suffix, c.suffix);
        // The name is rebuilt from the catalog suffix and keeps no trace of the alias: Dh is named
        // Dm7b5.
        EXPECT_EQ(chord->name(), "D" + c.suffix);
        EXPECT_EQ(chord->root(), PitchClass::D);
        // This matters for 69 and -69, whose canonical names contain a slash that must not be
        // mistaken for a bass.
        EXPECT_FALSE(chord->bass().has_value());
    }
}

// The reported text depends on how far the reading got. A bad root reports the whole cleaned
// symbol, so the brackets and blanks around H7 are gone. A bad quality reports what follows the
// root, slash included, so Cmaj7/ gives maj7/. A symbol with nothing left after cleaning reports
// an empty text.
TEST(ParseChordSymbol, RefusesWithTheKindAndTextThatExplainIt) {
    using K = HarmonyErrorKind;
    // Several rows are near misses of accepted spellings: the Greek delta needs its 7, whereas ^
    // works alone, and Maj7 is refused while maj7 and M7 are read. A tab is trimmed at the ends of
    // a symbol but kept inside it, so it becomes part of the refused quality.
    const harmony_core::RefusalCase cases[] = {
        {"", {K::InvalidChordName, ""}, "invalid chord name: "},
        {"   ", {K::InvalidChordName, ""}, "invalid chord name: "},
        {"( )", {K::InvalidChordName, ""}, "invalid chord name: "},
        // Inner white space other than a blank survives the cleaning.
        {"(\u2003)", {K::InvalidChordName, "\u2003"}, "invalid chord name: \u2003"},
        {"X7", {K::InvalidRoot, "X7"}, "invalid root: X7"},
        {" (H7) ", {K::InvalidRoot, "H7"}, "invalid root: H7"},
        {"7", {K::InvalidRoot, "7"}, "invalid root: 7"},
        {"Cmi", {K::UnsupportedQuality, "mi"}, "unsupported chord quality: mi"},
        {"C-7b9", {K::UnsupportedQuality, "-7b9"}, "unsupported chord quality: -7b9"},
        {"CMaj7", {K::UnsupportedQuality, "Maj7"}, "unsupported chord quality: Maj7"},
        {"Cmaj7/", {K::UnsupportedQuality, "maj7/"}, "unsupported chord quality: maj7/"},
        {"C/H", {K::UnsupportedQuality, "/H"}, "unsupported chord quality: /H"},
        {"C/X", {K::UnsupportedQuality, "/X"}, "unsupported chord quality: /X"},
        {"C\u0394", {K::UnsupportedQuality, "\u0394"}, "unsupported chord quality: \u0394"},
        {"Cmin6", {K::UnsupportedQuality, "min6"}, "unsupported chord quality: min6"},
        {"Cmin9", {K::UnsupportedQuality, "min9"}, "unsupported chord quality: min9"},
        {"C\tm7", {K::UnsupportedQuality, "\tm7"}, "unsupported chord quality: \tm7"},
    };
    harmony_core::expect_refusals(
        cases, [](const std::string& symbol) { return harmony_core::parse_chord_symbol(symbol); });
}

} // namespace catalog_chord_test
} // namespace
