// Playability ranking: pressed-fret patterns, bass order and the total order of scores.
#include <fret_core/material/finishing/playability.hpp>

#include "finishing_notation.hpp"
#include "shape_notation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {
namespace finishing_playability_test {

using fret_core::MaterialCandidate;
using fret_core::OpenPitches;
using fret_core::StringStates;
using namespace fret_core::playability;
using namespace fret_core::notation;

// Fingerings are reduced to the frets they press, ranked by score with ties broken by string
// state, and thinned so that one fingering stands for each pattern. `rank_candidates` does this in
// place and applies a `BassFilter`, where an empty one filters nothing; `sort_bass_first` then
// only reorders a list. The tests check the key and the bass on their own first, then the order
// and the thinning built on them.
constexpr OpenPitches standard = {40, 45, 50, 55, 59, 64};

constexpr StringStates c_open = {x, f(3), f(2), o, f(1), o};     // bass C
constexpr StringStates c_low_e = {o, f(3), f(2), o, f(1), o};    // bass E, same pattern
constexpr StringStates c_low_g = {f(3), f(3), f(2), o, f(1), o}; // bass G
constexpr StringStates c_barre = {x, f(3), f(5), f(5), f(5), f(3)};

TEST(Playability, PressedFretKeyTreatsOpenAndMutedAlike) {
    // Each string gives its fret, or 0 when open or muted. The low string is therefore 0 in both
    // x32010 and 032010 but 3 in 332010, which makes that a different pattern.
    EXPECT_EQ(pressed_fret_key(c_open), (PressedFretKey{0, 3, 2, 0, 1, 0}));
    EXPECT_EQ(pressed_fret_key(c_open), pressed_fret_key(c_low_e));
    EXPECT_NE(pressed_fret_key(c_open), pressed_fret_key(c_low_g));
}

TEST(Playability, BassIsTheLowestSoundingPitch) {
    struct Row {
        std::string name;
        OpenPitches open;
        StringStates frets;
        std::uint8_t bass;
    };
    // The bass is the lowest sounding pitch modulo 12: 45 + 3 = 48 gives 0 for x32010, and 40 + 3
    // = 43 gives 7 for 332010. When nothing sounds the result is 12, which no pitch class uses. In
    // the last row 120 + 9 = 129 exceeds the MIDI maximum of 127, so that string is skipped and 45
    // gives 9.
    const Row rows[] = {
        {"x32010 in standard tuning", standard, c_open, 0},
        {"032010 in standard tuning", standard, c_low_e, 4},
        {"332010 in standard tuning", standard, c_low_g, 7},
        {"nothing sounds", standard, {x, x, x, x, x, x}, 12},
        // The lowest pitch lies on a higher string than the lowest sounding one.
        {"re-entrant low strings", {50, 45, 50, 55, 59, 64}, {o, o, x, x, x, x}, 9},
        {"a pitch beyond MIDI is silent", {120, 45, 50, 55, 59, 64}, {f(9), o, x, x, x, x}, 9},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(bass_pitch_class(row.open, row.frets), row.bass);
    }
}

TEST(Playability, EqualScoresOrderMutedBeforeOpenBeforeLowerFrets) {
    std::vector<MaterialCandidate> list = {candidate(c_low_g, 1.0f), candidate(c_barre, 1.0f),
                                           candidate(c_open, 1.0f)};
    rank_candidates(list, {}, standard);
    // The strings are compared from index 0. `c_low_g` is fretted there and goes last; the other
    // two are both muted, agree on fret 3 next, and are decided by 2 against 5.
    EXPECT_EQ(frets_of(list), (std::vector<StringStates>{c_open, c_barre, c_low_g}));
}

TEST(Playability, ScoresOrderByTheTotalOrderOfBinary32) {
    // NaN compares false with everything, so ordering by `<` would leave its place undefined. The
    // total order puts it at the ends by its sign.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Distinct patterns, so nothing is thinned.
    std::vector<MaterialCandidate> list = {
        candidate({f(1), x, x, x, x, x}, nan),   candidate({f(2), x, x, x, x, x}, 1.0f),
        candidate({f(3), x, x, x, x, x}, +0.0f), candidate({f(4), x, x, x, x, x}, -0.0f),
        candidate({f(5), x, x, x, x, x}, -inf),  candidate({f(6), x, x, x, x, x}, -nan),
    };
    rank_candidates(list, {}, standard);
    ASSERT_EQ(list.size(), 6u);
    // NaN doesn't equal itself and the two zeros equal each other, so these places can be told
    // apart only by the sign bit.
    EXPECT_TRUE(std::isnan(list[0].score) && std::signbit(list[0].score));
    EXPECT_EQ(list[1].score, -inf);
    EXPECT_TRUE(list[2].score == 0.0f && std::signbit(list[2].score));
    EXPECT_TRUE(list[3].score == 0.0f && !std::signbit(list[3].score));
    EXPECT_EQ(list[4].score, 1.0f);
    EXPECT_TRUE(std::isnan(list[5].score) && !std::signbit(list[5].score));
}

TEST(Playability, OnePatternKeepsTheFingeringWithMoreSoundingStrings) {
    // x32010 ranks first, but 032010 presses the same frets with six
    // strings sounding and takes its place.
    std::vector<MaterialCandidate> list = {candidate(c_low_e, 2.0f), candidate(c_barre, 1.5f),
                                           candidate(c_open, 1.0f)};
    rank_candidates(list, {}, standard);
    ASSERT_EQ(list.size(), 2u);
    // The fingering that is kept holds its own score of 2.0 and the rank that goes with it, behind
    // the barre at 1.5. It doesn't inherit the place of the one it replaces.
    EXPECT_EQ(frets_of(list), (std::vector<StringStates>{c_barre, c_low_e}));
    EXPECT_EQ(list[1].score, 2.0f);
}

TEST(Playability, OnePatternWithEqualSoundingStringsKeepsTheBetterRanked) {
    // Muting string 3 instead of string 6 leaves the key at 0 3 2 0 1 0, so the two compete for
    // one pattern and the lower score decides.
    const StringStates swapped = {o, f(3), f(2), x, f(1), o}; // five strings, like x32010
    std::vector<MaterialCandidate> list = {candidate(swapped, 2.0f), candidate(c_open, 1.0f)};
    rank_candidates(list, {}, standard);
    EXPECT_EQ(frets_of(list), (std::vector<StringStates>{c_open}));
}

TEST(Playability, BassFilterDropsOtherBassesOfACollectedPattern) {
    BassFilter filter;
    filter.preferred_bass = 0;
    // The filter reaches only patterns in this set. 032010 shares the key but has bass 4 instead
    // of 0 and is dropped.
    filter.patterns.insert(pressed_fret_key(c_open));
    std::vector<MaterialCandidate> list = {candidate(c_low_e, 1.0f), candidate(c_open, 2.0f),
                                           candidate(c_low_g, 0.5f)};
    rank_candidates(list, filter, standard);
    // 032010 goes although it sounds more strings; 332010 has another pattern.
    EXPECT_EQ(frets_of(list), (std::vector<StringStates>{c_low_g, c_open}));
}

TEST(Playability, BassFirstOrderKeepsPlayabilityWithinEachGroup) {
    std::vector<MaterialCandidate> list = {candidate(c_low_g, 0.5f), candidate(c_barre, 3.0f),
                                           candidate(c_low_e, 1.0f), candidate(c_open, 2.0f)};
    sort_bass_first(list, 0, standard);
    // C basses come first at 2.0 and 3.0, then the others at 0.5 and 1.0. 032010 and x32010 share
    // a pattern and both remain, since this step doesn't thin the list.
    EXPECT_EQ(frets_of(list), (std::vector<StringStates>{c_open, c_barre, c_low_g, c_low_e}));
}

} // namespace finishing_playability_test
} // namespace
