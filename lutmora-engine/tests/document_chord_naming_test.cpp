// Naming shapes from the notes they sound, the omitted fifth, and labels.
#include <lutmora_engine/domain/document/chord_naming.hpp>
#include <lutmora_engine/domain/document/document.hpp>

#include "domain_notation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace document_chord_naming_test {

using namespace lutmora_engine;
using namespace lutmora_engine::notation;
using harmony_core::PitchClass;

// Checks how chord names and labels are derived from the notes a fretted shape sounds. The tables
// go through the name search, the test that a chord covers a set of notes, the omitted fifth and
// the label shown for a shape. The free functions take these open pitches, while the Document
// method supplies its own instrument and draft symbol. A sounding set may fit several chords, so
// the order of the search passes decides many of the expected names.
const OpenPitches standard{40, 45, 50, 55, 59, 64};

// The view points into the caller's string, so that string must outlive the call. The case tables
// do, as they live until the end of the test.
std::optional<std::string_view> view_of(const std::optional<std::string>& symbol) {
    if (!symbol) {
        return std::nullopt;
    }
    return *symbol;
}

TEST(ShapeChordName, ExactThenLooseWithTheGivenSymbolFirstInEachPass) {
    struct Case {
        std::string name;
        Frets frets;
        std::optional<std::string> symbol;
        std::optional<std::string> expected;
    };
    // The passes run in this order: given symbol exact, search exact, given symbol loose, search
    // loose. Frets 3 2 2 1 3 from the A string sound C, E, A, C, G, the tones of both C6 and Am7.
    // Without a symbol the bass C leads to C6, while a given Am7 is kept. For A, C, E a given C6
    // would fit only loosely, lacking its G, so the exact Am comes first.
    const Case cases[] = {
        {"C major triad", {x, f(3), f(2), o, f(1), o}, std::nullopt, "C"},
        {"no G root fits, E m#5 does", {f(3), x, f(2), o, f(1), o}, std::nullopt, "Em#5/G"},
        {"a given symbol that matches exactly", {f(3), x, f(2), o, f(1), o}, "C/G", "C/G"},
        {"E and G only: the loose pass", {x, x, f(2), o, x, x}, std::nullopt, "Em"},
        {"C, E, C: the fifth may be missing", {x, f(3), f(2), x, f(1), x}, std::nullopt, "C"},
        {"C6 found from the bass", {x, f(3), f(2), f(2), f(1), f(3)}, std::nullopt, "C6"},
        {"the given Am7 has the same tones", {x, f(3), f(2), f(2), f(1), f(3)}, "Am7", "Am7"},
        {"a given symbol that does not match", {x, f(3), f(2), f(2), f(1), f(3)}, "F", "C6"},
        {"an unparsable symbol is ignored", {x, f(3), f(2), o, f(1), o}, "Hm", "C"},
        {"exact search before a loose given symbol", {x, o, f(2), f(2), f(1), o}, "C6", "Am"},
        {"a loose given symbol before the loose search",
         {x, f(3), f(2), x, x, f(6)},
         "C7/C",
         "C7/C"},
        {"the loose search alone", {x, f(3), f(2), x, x, f(6)}, std::nullopt, "C7"},
        {"notes of no catalog chord", {f(8), f(4), o, x, x, x}, std::nullopt, std::nullopt},
        {"nothing sounds", {x, x, x, x, x, x}, "C", std::nullopt},
        {"one note is no chord", {x, f(3), x, x, x, x}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pitch::shape_chord_name(standard, view_of(c.symbol), c.frets), c.expected);
    }
}

TEST(ShapeChordName, TheDocumentUsesItsInstrumentAndDraftSymbol) {
    Document d;
    d.capo = 2; // C shape sounds D
    d.draft.chord = "D";
    // C, E, G raised by two semitones are D, F#, A, so the draft symbol D matches exactly.
    EXPECT_EQ(d.shape_chord_name({x, f(3), f(2), o, f(1), o}), "D");
    d.draft.chord.reset();
    // The same frets are named Em#5/G without a capo; two semitones up, root and bass both move,
    // giving F#m#5/A.
    EXPECT_EQ(d.shape_chord_name({f(3), x, f(2), o, f(1), o}), "F#m#5/A");
}

TEST(ChordCoversShape, AllThreeConditionsMustHold) {
    struct Case {
        std::string name;
        std::vector<PitchClass> shape;
        std::optional<PitchClass> bass;
        std::string chord;
        bool covers;
    };
    // A missing fifth is forgiven, a missing third is not, and a note outside the formula refuses
    // the chord. A lone C is refused for C5 even though only the fifth is absent, so one pitch
    // class is never enough here. With a slash chord the written bass has to be the sounding bass:
    // E and C fit C/E over E but not over C.
    const Case cases[] = {
        {"missing fifth", {PitchClass::C, PitchClass::E}, PitchClass::C, "C", true},
        {"missing third", {PitchClass::C, PitchClass::G}, PitchClass::C, "C", false},
        {"a tone outside the formula",
         {PitchClass::C, PitchClass::E, PitchClass::D},
         PitchClass::C,
         "C",
         false},
        {"one pitch class", {PitchClass::C}, PitchClass::C, "C5", false},
        {"slash bass sounding", {PitchClass::E, PitchClass::C}, PitchClass::E, "C/E", true},
        {"slash bass not sounding low",
         {PitchClass::C, PitchClass::E},
         PitchClass::C,
         "C/E",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto chord = harmony_core::parse_chord_symbol(c.chord);
        // Stops the test on a symbol that does not parse, since the next step dereferences the
        // result.
        ASSERT_TRUE(chord.has_value());
        EXPECT_EQ(pitch::chord_covers_shape(c.shape, c.bass, *chord), c.covers);
    }
}

TEST(OmittedFifth, OnlyAChordWithAnUnsoundedPerfectFifth) {
    struct Case {
        std::string name;
        std::optional<std::string> symbol;
        Frets frets;
        std::vector<std::uint8_t> expected;
    };
    const std::vector<std::uint8_t> none;
    // The value is an interval in semitones above the root: C to G is 7. C, E, C lacks the G, so
    // it yields 7. A diminished fifth is 6 semitones, so Cdim yields nothing even where that fifth
    // is silent.
    const Case cases[] = {
        {"fifth sounds", "C", {x, f(3), f(2), o, f(1), o}, none},
        {"C, E, C", "C", {x, f(3), f(2), x, f(1), x}, {7}},
        {"dim has no perfect fifth", "Cdim", {x, f(3), x, x, f(1), x}, none},
        {"no symbol", std::nullopt, {x, f(3), f(2), x, f(1), x}, none},
        {"unparsable symbol", "C%", {x, f(3), f(2), x, f(1), x}, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pitch::omitted_fifth(standard, view_of(c.symbol), c.frets), c.expected);
    }
}

TEST(ShapeNoteSummary, TheSoundingBassNamesTheLabel) {
    struct Case {
        std::string name;
        std::string symbol;
        Frets frets;
        std::string label;
    };
    const Frets c_major{x, f(3), f(2), o, f(1), o};
    const Frets rest{x, x, x, x, x, x};
    // The written bass in C/G gives way because the lowest note of this shape is C, and Am over
    // the same notes becomes Am/C. Frets 8, 4 and open on the three lowest strings sound 48, 49
    // and 50, which no chord fits, so the note names are listed. On a rest there are no notes to
    // fall back on, so even the lower-case c is returned as written.
    const Case cases[] = {
        {"named from the notes", "", c_major, "C"},
        {"the sounding bass replaces the written one", "C/G", c_major, "C"},
        {"another chord over the sounding bass", "Am", c_major, "Am/C"},
        {"named from the notes with a slash bass", "", {f(3), x, f(2), o, f(1), o}, "Em#5/G"},
        {"note names when no chord fits", "", {f(8), f(4), o, x, x, x}, "C · C# · D"},
        {"rest without a symbol", "", rest, "Rest"},
        {"rest keeps the symbol as given", "c", rest, "c"},
        {"an unparsable symbol falls back to the notes", "Hm", c_major, "C"},
    };
    // An untouched document has standard tuning and no capo, so these frets sound as they do in
    // the tables above.
    const Document d;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pitch::shape_note_summary(d, c.symbol, c.frets), c.label);
    }
}

} // namespace document_chord_naming_test
} // namespace
