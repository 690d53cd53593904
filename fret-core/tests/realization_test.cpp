// Fingering realization, candidate scoring, difficulty classes and the candidate order.
#include <fret_core/material/search/candidate.hpp>
#include <fret_core/material/search/realization.hpp>

#include "finishing_notation.hpp"
#include "shape_notation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {
namespace realization_test {

using fret_core::Difficulty;
using fret_core::FingeringRealization;
using fret_core::FingerStop;
using fret_core::MaterialCandidate;
using fret_core::RealizedBarre;
using fret_core::StringState;
using fret_core::StringStates;
using namespace fret_core::realization;

using namespace fret_core::notation;

// Checks how six string states become a fingering, a score, a difficulty class and a place in the
// candidate order, by running tables of cases against literal results. State index 0 is string 6,
// so 1 3 3 2 1 1 reads from string 6 down to string 1. The scoring test feeds the result of
// realize_fingering into score_candidate, so a change to the finger count or the barre moves those
// scores too. The difficulty and order tests take their scores as literals and do not depend on
// the realization.
constexpr StringStates f_barre = {f(1), f(3), f(3), f(2), f(1), f(1)};
constexpr StringStates c_open = {x, f(3), f(2), o, f(1), o};
constexpr std::array<std::uint8_t, 6> all_preferred = {1, 1, 1, 1, 1, 1};
constexpr std::array<std::uint8_t, 6> none_preferred = {};
// Pitch classes run from 0 to 11, so 12 can match none of them; the scoring cases pass it where no
// bass or no root is given.
constexpr std::uint8_t no_pc = 12;

// Fingers are numbered by rising fret and, within a fret, from string 6 towards string 1, while
// the stops stay in string order. For 1 3 3 2 1 1 the barre takes finger 1, the stop at fret 2
// finger 2, and strings 5 and 4 at fret 3 fingers 3 and 4.
TEST(Realization, AssignsFingersWithAtMostOneBarreAtTheLowestFret) {
    struct Case {
        std::string name;
        StringStates states;
        bool allow_barre;
        // A stop reads string, fret, finger, and a barre reads fret, its two end strings, finger.
        // The number between them counts fingers, not stops: the six stops of 1 3 3 2 1 1 use 4.
        FingeringRealization expected;
    };
    // Two contacts are enough for a barre when they lie as far apart as strings 6 and 2, but not
    // at strings 4 and 2. A muted string may lie under the barre; an open one may not, because the
    // finger would stop it.
    const Case cases[] = {
        {"nothing stopped", {x, o, o, o, x, o}, true, {{}, 0, std::nullopt}},
        {"1 3 3 2 1 1 takes the widest barre",
         f_barre,
         true,
         {{{6, 1, 1}, {5, 3, 3}, {4, 3, 4}, {3, 2, 2}, {2, 1, 1}, {1, 1, 1}},
          4,
          RealizedBarre{1, 6, 1, 1}}},
        {"x32010", c_open, true, {{{5, 3, 3}, {4, 2, 2}, {2, 1, 1}}, 3, std::nullopt}},
        {"two contacts with one string between form no barre",
         {x, x, f(5), x, f(5), x},
         true,
         {{{4, 5, 1}, {2, 5, 2}}, 2, std::nullopt}},
        {"two contacts over five strings, a muted one inside",
         {f(5), f(7), f(7), x, f(5), x},
         true,
         {{{6, 5, 1}, {5, 7, 2}, {4, 7, 3}, {2, 5, 1}}, 3, RealizedBarre{5, 6, 2, 1}}},
        {"an open string inside stops the barre",
         {f(5), o, f(7), x, f(5), x},
         true,
         {{{6, 5, 1}, {4, 7, 3}, {2, 5, 2}}, 3, std::nullopt}},
        {"three adjacent contacts form a barre",
         {x, x, f(3), f(3), f(3), x},
         true,
         {{{4, 3, 1}, {3, 3, 1}, {2, 3, 1}}, 1, RealizedBarre{3, 4, 2, 1}}},
        {"a contact outside the barre takes its own finger",
         {x, f(2), f(2), f(2), o, f(2)},
         true,
         {{{5, 2, 1}, {4, 2, 1}, {3, 2, 1}, {1, 2, 2}}, 2, RealizedBarre{2, 5, 3, 1}}},
        {"three adjacent contacts without barres",
         {x, x, f(3), f(3), f(3), x},
         false,
         {{{4, 3, 1}, {3, 3, 2}, {2, 3, 3}}, 3, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto realized = realize_fingering(c.states, c.allow_barre);
        // The fatal assertion leaves the test before an empty optional is dereferenced, so the
        // cases after a failing one do not run.
        ASSERT_TRUE(realized.has_value());
        EXPECT_EQ(*realized, c.expected);
    }
}

// Refusal depends on fingers needed, not on stops. Without a barre 1 3 3 2 1 1 needs six; in the
// last case the barre at fret 1 covers strings 6 and 1 with one finger, and frets 2 to 5 need four
// more, making five.
TEST(Realization, RefusesShapesThatNeedAFifthFinger) {
    struct Case {
        std::string name;
        StringStates states;
        bool allow_barre;
    };
    const Case cases[] = {
        {"1 3 3 2 1 1 without barres", f_barre, false},
        {"five different frets", {f(1), f(2), f(3), f(4), f(5), x}, true},
        {"a barre leaves four more stops", {f(1), f(2), f(3), f(4), f(5), f(1)}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(realize_fingering(c.states, c.allow_barre).has_value());
    }
}

// With 1 as its second argument the call matches a realization that allows barres, and with 0 the
// same shape has no fingering. The last shape stops five different frets, so even a barre cannot
// save it.
TEST(Realization, SuggestedFingeringAllowsBarres) {
    EXPECT_EQ(sort_and_dedupe(f_barre, 1), realize_fingering(f_barre, true));
    EXPECT_FALSE(sort_and_dedupe(f_barre, 0).has_value());
    EXPECT_FALSE(sort_and_dedupe({f(1), f(2), f(3), f(4), f(5), x}, 1).has_value());
}

TEST(Realization, StringPitchAddsTheFretToTheOpenPitch) {
    const fret_core::OpenPitches standard = {40, 45, 50, 55, 59, 64};
    // Sums for x32010: 45 + 3 = 48, 50 + 2 = 52, 55 + 0, 59 + 1 = 60 and 64 + 0. The muted string
    // has no pitch, which is distinct from a pitch of 0.
    const std::optional<std::uint8_t> expected[] = {std::nullopt, 48, 52, 55, 60, 64};
    for (std::size_t index = 0; index < 6; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(string_pitch(standard, c_open, index), expected[index]);
    }
}

// The literals are exact binary32 values, compared without a tolerance, so adding the same terms
// in another order or in a wider type can change the last bit and fail a case.
TEST(Scoring, SumsTheTermsInBinary32InTheirOrder) {
    struct Case {
        std::string name;
        StringStates states;
        std::array<std::uint8_t, 6> open_preferred;
        std::uint8_t bass;
        std::uint8_t root;
        std::uint8_t lowest;
        float score;
    };
    // The terms follow the fret span, the fingers, the lowest fret and the preferred open strings;
    // a barre adds 1.5. An inversion adds 2: x32010 has lowest pitch 48, class 0, so root 7 raises
    // 5.45 to 7.45. Six preferred open strings alone give -2.4, or -0.4 when pitch 40, class 4, is
    // not the root.
    const Case cases[] = {
        // 1.4*2 + 0.8*3 + 0.25*1 - 0.4*2
        {"x32010 with preferred open strings", c_open, all_preferred, no_pc, 0, 48, 0x1.299998p+2f},
        {"x32010 without preferred open strings", c_open, none_preferred, no_pc, 0, 48,
         0x1.5cccccp+2f},
        {"x32010 over a bass other than its root", c_open, none_preferred, no_pc, 7, 48,
         0x1.dcccccp+2f},
        {"a required bass cancels the inversion penalty", c_open, none_preferred, 0, 7, 48,
         0x1.5cccccp+2f},
        {"no root cancels the inversion penalty", c_open, none_preferred, no_pc, no_pc, 48,
         0x1.5cccccp+2f},
        // 1.4*2 + 0.8*4 + 0.25*1 + 1.5
        {"1 3 3 2 1 1 with its barre", f_barre, none_preferred, no_pc, 5, 41, 7.75f},
        {"open strings only, inverted",
         {o, o, o, o, o, o},
         all_preferred,
         no_pc,
         0,
         40,
         -0x1.9999ap-2f},
        {"open strings only, in root position",
         {o, o, o, o, o, o},
         all_preferred,
         no_pc,
         4,
         40,
         -0x1.333334p+1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto realized = realize_fingering(c.states, true);
        ASSERT_TRUE(realized.has_value());
        EXPECT_EQ(score_candidate(c.states, *realized, c.open_preferred, c.bass, c.root, c.lowest),
                  c.score);
    }
}

// Barre and score are passed in directly, so each limit can be tested apart from the scoring
// formula. A low score does not outweigh reach: frets 1 and 6 are Hard even at 1.0.
TEST(Scoring, ClassesDifficultyFromScoreBarreAndReach) {
    struct Case {
        std::string name;
        StringStates states;
        bool barre;
        float score;
        Difficulty difficulty;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Both score limits are inclusive: 5.5 is still Easy and 11.5 still Medium, and nextafter
    // gives the closest float above 5.5. Not a number has to end in the hardest class, although it
    // compares false against either limit.
    const Case cases[] = {
        {"x32010", c_open, false, 4.65f, Difficulty::Easy},
        {"score at the easy limit", c_open, false, 5.5f, Difficulty::Easy},
        {"score just above the easy limit", c_open, false, std::nextafter(5.5f, 6.0f),
         Difficulty::Medium},
        {"a barre is never easy", {x, x, f(3), f(3), f(3), x}, true, 1.0f, Difficulty::Medium},
        {"a stop at fret 4 is never easy", {x, x, x, x, x, f(4)}, false, 1.0f, Difficulty::Medium},
        {"a span of 4 is medium", {f(1), x, x, x, x, f(5)}, false, 1.0f, Difficulty::Medium},
        {"a span of 5 is hard", {f(1), x, x, x, x, f(6)}, false, 1.0f, Difficulty::Hard},
        {"score at the medium limit", f_barre, true, 11.5f, Difficulty::Medium},
        {"score above the medium limit", f_barre, true, 11.6f, Difficulty::Hard},
        {"nothing stopped", {o, o, o, o, o, o}, false, -2.4f, Difficulty::Easy},
        {"not a number", c_open, false, nan, Difficulty::Hard},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(difficulty(c.states, c.barre, c.score), c.difficulty);
    }
    EXPECT_EQ(fret_core::display_name(Difficulty::Easy), "Easy");
    EXPECT_EQ(fret_core::display_name(Difficulty::Medium), "Medium");
    EXPECT_EQ(fret_core::display_name(Difficulty::Hard), "Hard");
}

// The built-in float comparison treats -0 and 0 as equal and leaves NaN unordered, which would
// break sorting. The total order gives each a fixed place, with NaN at either end by its sign.
// Equal scores of 2.0 fall back to the keys, compared from string 6 on.
TEST(CandidateOrder, ScoresUnderTheTotalOrderThenKeys) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const StringStates shape = c_open;
    // Ascending under the candidate order.
    const MaterialCandidate ascending[] = {
        candidate(shape, -nan),
        candidate(shape, -inf),
        candidate(shape, -1.0f),
        candidate(shape, -0.0f),
        candidate(shape, 0.0f),
        candidate({x, o, o, o, o, o}, 2.0f),
        candidate({o, x, o, o, o, o}, 2.0f),
        candidate({o, o, o, o, o, o}, 2.0f),
        candidate({f(1), x, x, x, x, x}, 2.0f),
        candidate({f(2), x, x, x, x, x}, 2.0f),
        candidate(shape, inf),
        candidate(shape, nan),
    };
    // Comparing each pair both ways, and each entry with itself, also checks antisymmetry and
    // equality; the expected result is simply the order of the two indices.
    for (std::size_t i = 0; i < std::size(ascending); ++i) {
        for (std::size_t j = 0; j < std::size(ascending); ++j) {
            SCOPED_TRACE(std::to_string(i) + " against " + std::to_string(j));
            EXPECT_EQ(MaterialCandidate::compare(ascending[i], ascending[j]), i <=> j);
        }
    }
}

// A fret n counts as n + 1, so fret 24 becomes 25 and an open string, 1, stays distinct from fret
// 1, 2.
TEST(CandidateOrder, KeysCountMutedOpenAndFretsFromZero) {
    EXPECT_EQ(fret_core::candidate_key({x, o, f(1), f(24), x, o}),
              (fret_core::CandidateKey{0, 1, 2, 25, 0, 1}));
}

} // namespace realization_test
} // namespace
