// Roman-numeral labels, chord functions, degree labels and the key palette.
#include <harmony_core/catalog/palette.hpp>

#include <harmony_core/catalog/basic_chord.hpp>
#include <harmony_core/catalog/chord.hpp>

#include "harmony_test_support.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {
namespace catalog_palette_test {

using harmony_core::Chord;
using harmony_core::chord_quality_catalog;
using harmony_core::ChordFunction;
using harmony_core::Mode;
using harmony_core::PaletteEntry;
using harmony_core::PitchClass;

// The tests cover the numerals given to chords in a key and the palette that lists each catalog
// quality on each of the twelve roots. They first check labels alone, then the palette's layout,
// then what an entry says about its function, outside tones and tones shared with neighbouring
// chords. The last ones cover degree labels for basic chords and the numeral of a single chord.
// Most inputs are written as symbols and go through the helper here, which turns a symbol into a
// chord and records a failure if it cannot be read.
Chord chord(std::string_view symbol) {
    auto parsed = harmony_core::parse_chord_symbol(symbol);
    EXPECT_TRUE(parsed.has_value()) << symbol;
    // The failure above does not stop the test, so a plain C major triad stands in for the missing
    // chord.
    return parsed ? *parsed : Chord::make(PitchClass::C, chord_quality_catalog.front(), {});
}

// Finds an entry by its chord's canonical name, so a symbol such as Bb has to be asked for as A#.
// The result refers into the given palette, which must outlive it.
const PaletteEntry& entry_for(const std::vector<PaletteEntry>& palette, std::string_view name) {
    for (const PaletteEntry& entry : palette) {
        if (entry.chord.name() == name) {
            return entry;
        }
    }
    ADD_FAILURE() << "no palette entry " << name;
    // Needs a palette with at least one entry; the failure is already recorded at this point.
    return palette.front();
}

// A minor or diminished chord puts the numeral in lower case, and the m of the suffix then drops
// out: Bm7b5 becomes vii7b5 and Cm(maj7) becomes iMaj7. The dim stays, as in viidim.
TEST(RomanNumeralLabel, NamesDegreesAccidentalsAndMinorCase) {
    struct Case {
        Mode mode;
        PitchClass tonic;
        std::string symbol;
        std::string label;
    };
    // The accidental depends on the mode, not just on the distance from the tonic. Four semitones
    // up is III in C major, but A minor has its third at 3, so C# there is a raised third, #iii.
    // In C major the steps 1, 3, 8 and 10 count as flattened degrees, while 6 is a raised fourth.
    const Case cases[] = {
        {Mode::Major, PitchClass::C, "G7", "V7"},
        {Mode::Major, PitchClass::C, "Dm7", "ii7"},
        {Mode::Major, PitchClass::C, "Am", "vi"},
        {Mode::Major, PitchClass::C, "Bdim", "viidim"},
        {Mode::Major, PitchClass::C, "Bm7b5", "vii7b5"},
        {Mode::Major, PitchClass::C, "Cmaj7", "Imaj7"},
        {Mode::Major, PitchClass::C, "Bb", "bVII"},
        {Mode::Major, PitchClass::C, "Fm", "iv"},
        {Mode::Major, PitchClass::C, "Ab", "bVI"},
        {Mode::Major, PitchClass::C, "F#dim", "#ivdim"},
        {Mode::Major, PitchClass::C, "Cm(maj7)", "iMaj7"},
        {Mode::Major, PitchClass::C, "C5", "I5"},
        {Mode::Major, PitchClass::C, "D7", "II7"},
        {Mode::Major, PitchClass::C, "C7/E", "I7"},
        {Mode::Major, PitchClass::C, "Ebm", "biii"},
        {Mode::Major, PitchClass::C, "C#m7", "bii7"},
        {Mode::Major, PitchClass::C, "Cmadd9", "iadd9"},
        {Mode::NaturalMinor, PitchClass::A, "E7", "V7"},
        {Mode::NaturalMinor, PitchClass::A, "C#m", "#iii"},
        {Mode::NaturalMinor, PitchClass::A, "Am", "i"},
        {Mode::Dorian, PitchClass::D, "F#", "#III"},
        {Mode::Mixolydian, PitchClass::G, "F#m7b5", "#vii7b5"},
        {Mode::Major, PitchClass::Fs, "Gm", "bii"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        EXPECT_EQ(harmony_core::roman_numeral_label(c.mode, c.tonic, chord(c.symbol)), c.label);
    }
}

// The palette is one flat list of 12 roots times 81 qualities, 972 entries, with the root as the
// slower index. Without neighbouring chords both lists of shared tones stay empty.
TEST(KeyPalette, RisesFromTheTonicThroughEveryQualityInCatalogOrder) {
    const auto palette =
        harmony_core::build_key_palette(Mode::Major, PitchClass::C, std::nullopt, std::nullopt);
    ASSERT_EQ(palette.size(), 972U);
    ASSERT_EQ(palette.size(), harmony_core::key_palette_size);
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const PaletteEntry& entry = palette[i];
        SCOPED_TRACE(entry.chord.name());
        // The tonic is C, or 0, so the block number is the root itself. Entry 100 lies in block 1
        // at place 19, which is C# with the catalog's quality 19.
        EXPECT_EQ(entry.chord.root(), harmony_core::pitch_class_of(static_cast<int>(i / 81)));
        EXPECT_EQ(&entry.chord.quality(), &chord_quality_catalog[i % 81]);
        EXPECT_EQ(entry.chord.bass(), std::nullopt);
        EXPECT_TRUE(entry.shared_with_previous.empty());
        EXPECT_TRUE(entry.shared_with_following.empty());
        // Diatonic and having outside tones exclude each other in both directions.
        EXPECT_EQ(entry.function.kind() == harmony_core::ChordFunctionKind::Diatonic,
                  entry.outside_tones.empty());
    }
}

TEST(KeyPalette, StartsOnTheTonicOfOtherKeys) {
    const auto palette = harmony_core::build_key_palette(Mode::NaturalMinor, PitchClass::A,
                                                         std::nullopt, std::nullopt);
    ASSERT_EQ(palette.size(), 972U);
    EXPECT_EQ(palette.front().chord.name(), "A");
    EXPECT_EQ(palette.front().numeral, "I");
    EXPECT_EQ(palette[81].chord.name(), "A#");
    EXPECT_EQ(palette[81].numeral, "bII");
    // Block 3 is three semitones above A, which is C, and place 1 is the minor triad.
    EXPECT_EQ(palette[3 * 81 + 1].chord.name(), "Cm");
    EXPECT_EQ(palette[3 * 81 + 1].numeral, "iii");
    // The last entry is 11 * 81 + 80 = 971. G# lies 11 semitones above A, and since natural minor
    // has its seventh at 10, the degree is raised.
    EXPECT_EQ(palette.back().chord.name(), "G#7add13");
    EXPECT_EQ(palette.back().numeral, "#VII7add13");
}

// The order of the tests for a function shows in the rows: diatonic comes first, then secondary
// dominant, then borrowed, and chromatic is what remains. G7 before C in C major is therefore
// diatonic although it also leads to C as a dominant.
TEST(KeyPalette, ClassifiesFunctionsInContext) {
    using F = ChordFunction;
    using P = PitchClass;
    const harmony_core::TonalKey c_major{P::C, Mode::Major};
    const harmony_core::TonalKey a_minor{P::A, Mode::NaturalMinor};
    const harmony_core::TonalKey d_dorian{P::D, Mode::Dorian};
    struct Case {
        harmony_core::TonalKey key;
        std::string following; // empty: no following chord
        std::string name;
        ChordFunction function;
        std::string numeral;
        std::vector<PitchClass> outside;
    };
    // D7 before G is a secondary dominant because D, 2, lies a fifth above G: 7 + 7 = 14, which
    // folds to 2. Before F or with nothing after it the same chord is chromatic.
    const Case cases[] = {
        {c_major, "", "C", F::diatonic(), "I", {}},
        {c_major, "C", "G7", F::diatonic(), "V7", {}},
        {c_major, "G", "D7", F::secondary_dominant(), "II7", {P::Fs}},
        {c_major, "F", "D7", F::chromatic(), "II7", {P::Fs}},
        {c_major, "", "D7", F::chromatic(), "II7", {P::Fs}},
        {c_major, "", "Fm", F::borrowed(Mode::NaturalMinor), "iv", {P::Gs}},
        // Fits both NaturalMinor and Mixolydian: the earlier mode wins.
        {c_major, "", "A#", F::borrowed(Mode::NaturalMinor), "bVII", {P::As}},
        {c_major, "", "F7", F::borrowed(Mode::Dorian), "IV7", {P::Ds}},
        {c_major, "", "C7", F::borrowed(Mode::Mixolydian), "I7", {P::As}},
        // A dominant chord a fifth above the following root outranks borrowing.
        {c_major, "F", "C7", F::secondary_dominant(), "I7", {P::As}},
        // Only dominant-type formulas (4 and 10) can be secondary dominants.
        {c_major, "G", "Dmaj7", F::chromatic(), "IImaj7", {P::Fs, P::Cs}},
        {a_minor, "", "E7", F::borrowed(Mode::Major), "V7", {P::Gs}},
        {a_minor, "", "C#m", F::borrowed(Mode::Major), "#iii", {P::Cs, P::Gs}},
        {a_minor, "", "D#", F::chromatic(), "#IV", {P::Ds, P::As}},
        // The key's own mode is skipped in the borrowed search.
        {d_dorian, "", "D", F::borrowed(Mode::Major), "I", {P::Fs}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " before " + c.following);
        // An empty name means that no chord follows; it must not go to the helper, which would
        // record a failure for it.
        const std::optional<Chord> following =
            c.following.empty() ? std::nullopt : std::optional<Chord>(chord(c.following));
        const auto palette =
            harmony_core::build_key_palette(c.key.mode, c.key.tonic, std::nullopt, following);
        // The entry refers into the palette of this round, so both have to live in the same loop
        // body.
        const PaletteEntry& entry = entry_for(palette, c.name);
        EXPECT_EQ(entry.function, c.function);
        EXPECT_EQ(entry.numeral, c.numeral);
        // Outside tones are listed in formula order: Dmaj7 gives F# before C#, although C# is the
        // lower pitch class.
        EXPECT_EQ(entry.outside_tones, c.outside);
    }
}

// Shared tones follow the order of the entry's own chord, not the neighbour's. Em7 is E, G, B, D:
// it shares E and G with C, and G, B and D with G7. D major has no tone in common with C, so that
// list is empty.
TEST(KeyPalette, ListsTonesSharedWithTheNeighbours) {
    const auto palette =
        harmony_core::build_key_palette(Mode::Major, PitchClass::C, chord("C"), chord("G7"));
    const PaletteEntry& em = entry_for(palette, "Em7");
    EXPECT_EQ(em.shared_with_previous, (std::vector<PitchClass>{PitchClass::E, PitchClass::G}));
    EXPECT_EQ(em.shared_with_following,
              (std::vector<PitchClass>{PitchClass::G, PitchClass::B, PitchClass::D}));
    const PaletteEntry& d = entry_for(palette, "D");
    EXPECT_TRUE(d.shared_with_previous.empty());
    EXPECT_EQ(d.shared_with_following, (std::vector<PitchClass>{PitchClass::D}));
}

// This label differs from the palette's numeral. It is built from the basic quality, so E7b9
// becomes III7 without its b9, and some minor suffixes keep their m, as in viim7b5. CmMaj7 even
// keeps an upper-case I. A root outside the key gives no label at all.
TEST(ChordDegree, LabelsBasicChordsOnKeyDegreesOnly) {
    struct Case {
        std::string symbol;
        std::optional<std::string> degree;
    };
    const Case cases[] = {
        {"C", "I"},           {"Dm", "ii"},         {"Dm7", "ii7"},        {"G7", "V7"},
        {"Cmaj7", "Imaj7"},   {"Bdim", "viidim"},   {"Bm7b5", "viim7b5"},  {"Am9", "vi9"},
        {"CmMaj7", "ImMaj7"}, {"Am6", "vi6"},       {"Bdim7", "viidim7"},  {"Gsus4", "Vsus4"},
        {"E7b9", "III7"},     {"F#", std::nullopt}, {"Bb7", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        const auto basic = harmony_core::parse_basic_chord(c.symbol);
        ASSERT_TRUE(basic.has_value());
        EXPECT_EQ(harmony_core::palette::chord_degree(Mode::Major, PitchClass::C, *basic),
                  c.degree);
    }
}

// The call returns one numeral for one chord. The accidental again depends on the mode: above E, D
// is 10 semitones up and a plain VII in Mixolydian, while G at 3 falls below that mode's third at
// 4 and becomes bIII. A sus4 chord has no minor third, so its numeral stays in upper case.
TEST(KeyPaletteEntries, GivesThePaletteNumeralOfAnyChord) {
    using P = PitchClass;
    struct Case {
        Mode mode;
        PitchClass tonic;
        std::string symbol;
        std::string numeral;
    };
    // The bass plays no part.
    const Case cases[] = {
        {Mode::Major, P::C, "C7/E", "I7"},
        {Mode::Major, P::C, "Cmaj7/E", "Imaj7"},
        {Mode::Major, P::E, "F#m7/G#", "ii7"},
        {Mode::Major, P::E, "Fm/G#", "bii"},
        {Mode::NaturalMinor, P::E, "C/G#", "VI"},
        {Mode::NaturalMinor, P::E, "Em(maj7)/G#", "iMaj7"},
        {Mode::Dorian, P::E, "A#dim/G#", "#ivdim"},
        {Mode::Dorian, P::E, "C#m7b5/G#", "vi7b5"},
        {Mode::Mixolydian, P::E, "D9/G#", "VII9"},
        {Mode::Mixolydian, P::E, "Gsus4/G#", "bIIIsus4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        EXPECT_EQ(harmony_core::palette::key_palette_entries(c.mode, c.tonic, chord(c.symbol)),
                  c.numeral);
    }
}

TEST(KeyPaletteEntries, HasNothingForAQualityOutsideTheCatalog) {
    // This has the same suffix, tones and family as the catalog's own minor triad, but it is a
    // separate object. Static storage keeps it alive for as long as a chord may refer to it.
    static constexpr harmony_core::ChordQuality foreign{
        "m", {0, 3, 7}, {0, 3, 7}, harmony_core::QualityFamily::Triads};
    const Chord chord_of_foreign = Chord::make(PitchClass::D, foreign, std::nullopt);
    // The quality is recognised by identity, not by content, so an equal copy yields an empty
    // optional and not a numeral such as ii.
    EXPECT_EQ(
        harmony_core::palette::key_palette_entries(Mode::Major, PitchClass::C, chord_of_foreign),
        std::nullopt);
}

} // namespace catalog_palette_test
} // namespace
