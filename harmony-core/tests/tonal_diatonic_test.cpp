// Key degrees, key membership and the diatonic chords of a key.
#include <harmony_core/tonal/diatonic.hpp>

#include <harmony_core/catalog/basic_chord.hpp>
#include <harmony_core/catalog/chord.hpp>

#include "harmony_test_support.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {
namespace tonal_diatonic_test {

using harmony_core::Interval;
using harmony_core::Mode;
using harmony_core::PitchClass;
namespace diatonic = harmony_core::diatonic;

// Follows a key from its numbers to its chords. A mode gives seven semitone offsets, a tonic turns
// them into pitch classes, and those decide whether a chord belongs to the key and which chords
// its degrees carry. Since each step rests on the offsets, a failure in the first test is likely
// to explain failures further down. Chord names are compared as text, so they also depend on the
// sharp spelling of pitch names.
TEST(KeyScaleDegrees, ListTheSevenOffsetsOfEachMode) {
    struct Case {
        Mode mode;
        std::array<Interval, 7> degrees;
    };
    // Neighbouring modes differ in a single offset: Dorian has 9 where NaturalMinor has 8, and
    // Mixolydian has 10 where Major has 11.
    const Case cases[] = {
        {Mode::Major, {0, 2, 4, 5, 7, 9, 11}},
        {Mode::NaturalMinor, {0, 2, 3, 5, 7, 8, 10}},
        {Mode::Dorian, {0, 2, 3, 5, 7, 9, 10}},
        {Mode::Mixolydian, {0, 2, 4, 5, 7, 9, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        EXPECT_EQ(diatonic::key_scale_degrees(c.mode), c.degrees);
    }
}

TEST(KeyPitchClasses, StartOnTheTonicInDegreeOrder) {
    using P = PitchClass;
    struct Case {
        Mode mode;
        PitchClass tonic;
        std::array<PitchClass, 7> expected;
    };
    // The first three keys hold the same seven notes, so only the starting note tells them apart
    // and a sorted result would fail. B major crosses the octave: 11 + 2 = 13 folds to 1, C#.
    const Case cases[] = {
        {Mode::NaturalMinor, P::A, {P::A, P::B, P::C, P::D, P::E, P::F, P::G}},
        {Mode::Mixolydian, P::G, {P::G, P::A, P::B, P::C, P::D, P::E, P::F}},
        {Mode::Dorian, P::D, {P::D, P::E, P::F, P::G, P::A, P::B, P::C}},
        {Mode::Major, P::B, {P::B, P::Cs, P::Ds, P::E, P::Fs, P::Gs, P::As}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.tonic));
        EXPECT_EQ(diatonic::key_pitch_classes(c.mode, c.tonic), c.expected);
        // The key form takes the tonic first and the mode second, the reverse of the two-argument
        // call, and must give the same notes.
        EXPECT_EQ(diatonic::key_pitch_classes(harmony_core::TonalKey{c.tonic, c.mode}), c.expected);
    }
}

TEST(ChordFitsKey, NeedsEveryFormulaToneAndTheBassInTheKey) {
    struct Case {
        std::string symbol;
        Mode mode;
        bool fits;
    };
    // The tonic is C in each row. G7 contains B, which C natural minor lacks, and C9 contains A#,
    // which C major lacks. In "C/F#" the chord tones fit and the bass alone causes the refusal.
    // "Cmaj13#11" fails on its F#.
    const Case cases[] = {
        {"G7", Mode::Major, true},      {"G7", Mode::NaturalMinor, false},
        {"C/F#", Mode::Major, false},   {"C/E", Mode::Major, true},
        {"C6/9", Mode::Major, true},    {"C9", Mode::Major, false},
        {"Bb", Mode::Mixolydian, true}, {"Fm", Mode::NaturalMinor, true},
        {"Dm7/F", Mode::Dorian, true},  {"Cmaj13#11", Mode::Major, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        const auto chord = harmony_core::parse_chord_symbol(c.symbol);
        // The chord is dereferenced below, so a symbol that does not parse ends the test here.
        ASSERT_TRUE(chord.has_value());
        EXPECT_EQ(diatonic::chord_fits_key(*chord, c.mode, PitchClass::C), c.fits);
    }
}

TEST(ScaleNotes, StackThirdsInsideTheKey) {
    struct Case {
        Mode mode;
        PitchClass tonic;
        bool sevenths;
        std::vector<std::string> names;
    };
    using P = PitchClass;
    constexpr bool triads = false;
    constexpr bool sevenths = true;
    // Names come in degree order from the tonic, so D Dorian lists the sevenths of C major
    // starting at Dm7. The fourth chord of F major is written A#maj7, not Bbmaj7, because roots
    // are spelled with sharps.
    const Case cases[] = {
        {Mode::Major, P::C, triads, {"C", "Dm", "Em", "F", "G", "Am", "Bdim"}},
        {Mode::Major, P::C, sevenths, {"Cmaj7", "Dm7", "Em7", "Fmaj7", "G7", "Am7", "Bm7b5"}},
        {Mode::Dorian, P::D, sevenths, {"Dm7", "Em7", "Fmaj7", "G7", "Am7", "Bm7b5", "Cmaj7"}},
        {Mode::Major, P::F, sevenths, {"Fmaj7", "Gm7", "Am7", "A#maj7", "C7", "Dm7", "Em7b5"}},
        {Mode::NaturalMinor, P::E, triads, {"Em", "F#dim", "G", "Am", "Bm", "C", "D"}},
        {Mode::Mixolydian, P::G, sevenths, {"G7", "Am7", "Bm7b5", "Cmaj7", "Dm7", "Em7", "Fmaj7"}},
    };
    for (const Case& c : cases) {
        // The suffix is needed because C major appears twice, once with triads and once with
        // sevenths.
        SCOPED_TRACE(testing::PrintToString(c.tonic) + (c.sevenths ? " sevenths" : " triads"));
        const auto chords = diatonic::scale_notes(c.mode, c.tonic, c.sevenths);
        // Only names are compared here; the next test compares whole chords.
        std::vector<std::string> names;
        for (const harmony_core::BasicChord& chord : chords) {
            names.push_back(chord.name);
        }
        EXPECT_EQ(names, c.names);
    }
}

TEST(ScaleNotes, CarryEachDegreesRootQualityAndBasicFormula) {
    using harmony_core::BasicChord;
    using harmony_core::BasicQuality;
    using P = PitchClass;
    const auto f_major = diatonic::scale_notes(Mode::Major, P::F, true);
    // Guards the indexing below, which would read past the end of a shorter list.
    ASSERT_EQ(f_major.size(), 7U);
    // Index 3 is the fourth degree. Taking every other note of F major from there gives offsets 5,
    // 9, 12 and 16, and subtracting 5 leaves {0, 4, 7, 11}.
    EXPECT_EQ(f_major[3],
              (BasicChord{"A#maj7", {0, 4, 7, 11}, P::As, std::nullopt, BasicQuality::Major7}));
    EXPECT_EQ(f_major[4],
              (BasicChord{"C7", {0, 4, 7, 10}, P::C, std::nullopt, BasicQuality::Dominant7}));
    // From the seventh degree the offsets are 11, 14, 17 and 21, which leave {0, 3, 6, 10} above
    // E.
    EXPECT_EQ(
        f_major[6],
        (BasicChord{"Em7b5", {0, 3, 6, 10}, P::E, std::nullopt, BasicQuality::HalfDiminished7}));
    const auto e_minor = diatonic::scale_notes(Mode::NaturalMinor, P::E, false);
    ASSERT_EQ(e_minor.size(), 7U);
    EXPECT_EQ(e_minor[0], (BasicChord{"Em", {0, 3, 7}, P::E, std::nullopt, BasicQuality::Minor}));
    // The second degree of E minor stacks 2, 5 and 8, which leave {0, 3, 6} above F#.
    EXPECT_EQ(e_minor[1],
              (BasicChord{"F#dim", {0, 3, 6}, P::Fs, std::nullopt, BasicQuality::Diminished}));
    EXPECT_EQ(e_minor[2], (BasicChord{"G", {0, 4, 7}, P::G, std::nullopt, BasicQuality::Major}));
}

} // namespace tonal_diatonic_test
} // namespace
