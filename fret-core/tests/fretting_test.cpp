// Sounding pitches of string states, their consistency check and the numbering of strings.
#include <fret_core/pitch/class/fretting.hpp>

#include "shape_notation.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {
namespace fretting_test {

using fret_core::OpenPitches;
using fret_core::SoundingPitches;
using fret_core::SoundingShape;
using fret_core::StringState;
using fret_core::StringStates;
using namespace fret_core::fretting;

using namespace fret_core::notation;

// Indexed by string, lowest string first, as MIDI numbers. Expected pitches below are this value
// plus the fret, so f(3) on index 1 gives 45 + 3 = 48.
constexpr OpenPitches standard = {40, 45, 50, 55, 59, 64};

TEST(SoundingPitches, SoundsOpenAndFrettedStringsAndSilencesMutedOnes) {
    struct Case {
        std::string name;
        OpenPitches open;
        StringStates states;
        SoundingPitches pitches;
    };
    // Two rows sit exactly on a limit: 120 + 7 = 127 is the highest MIDI pitch accepted, and 24 is
    // the highest fret, giving 64 + 24 = 88. The error table in the next test goes one step past
    // each, with fret 8 on the same string and fret 25.
    const Case cases[] = {
        {"C major x32010",
         standard,
         {x, f(3), f(2), o, f(1), o},
         {std::nullopt, 48, 52, 55, 60, 64}},
        {"all muted", standard, {x, x, x, x, x, x}, {}},
        {"open 120 at fret 7 reaches 127",
         {120, 45, 50, 55, 59, 64},
         {f(7), x, x, x, x, x},
         {127, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
        {"fret 24",
         standard,
         {x, x, x, x, x, f(24)},
         {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 88}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto shape = sounding_pitches(c.open, c.states);
        ASSERT_TRUE(shape.has_value());
        // The shape carries the states it was computed from, so the comparison also fails if they
        // are changed on the way through.
        EXPECT_EQ(*shape, (SoundingShape{c.pitches, c.states}));
    }
}

TEST(SoundingPitches, ReportsTheFirstFailingStringFromIndexZero) {
    struct Case {
        std::string name;
        OpenPitches open;
        StringStates states;
        SoundingError error;
        std::string_view text;
    };
    // The first row shows that an open pitch is checked even when its string is muted. The last
    // two fix the order: each string is judged completely before the next one. On index 1, 120 + 9
    // = 129 is reported although index 5 has an open pitch of 200, so a separate first pass over
    // the open pitches would break the last row.
    const Case cases[] = {
        {"a muted string with open pitch 128",
         {128, 45, 50, 55, 59, 64},
         {x, x, x, x, x, x},
         SoundingError::OpenPitchAboveMidi,
         "An open-string pitch exceeds MIDI 127"},
        {"fret zero",
         standard,
         {x, x, f(0), x, x, x},
         SoundingError::FretZeroNotOpen,
         "Fret zero must be represented as Open"},
        {"fret 25",
         standard,
         {x, x, x, x, x, f(25)},
         SoundingError::FretAboveRange,
         "A fret exceeds the instrument range"},
        {"open 120 at fret 8",
         {120, 45, 50, 55, 59, 64},
         {f(8), x, x, x, x, x},
         SoundingError::FrettedPitchAboveMidi,
         "A fretted pitch exceeds MIDI 127"},
        {"fret 25 on index 1 before fret 0 on index 4",
         standard,
         {x, f(25), x, x, f(0), x},
         SoundingError::FretAboveRange,
         "A fret exceeds the instrument range"},
        {"a fretted pitch before a high open pitch",
         {40, 120, 50, 55, 59, 200},
         {x, f(9), x, x, x, x},
         SoundingError::FrettedPitchAboveMidi,
         "A fretted pitch exceeds MIDI 127"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto shape = sounding_pitches(c.open, c.states);
        // An error can be read only from a result without a value, so this has to end the test
        // before the two reads below.
        ASSERT_FALSE(shape.has_value());
        EXPECT_EQ(shape.error(), c.error);
        EXPECT_EQ(message(shape.error()), c.text);
    }
}

TEST(SoundingConsistency, AcceptsOnlyPitchesThatMatchTheirStates) {
    struct Case {
        std::string name;
        SoundingPitches pitches;
        StringStates states;
        bool consistent;
    };
    const std::optional<std::uint8_t> none;
    // The check is given no tuning, so it can judge presence and range but not whether a pitch
    // fits its fret: pitches 1 to 6 pass. Each false row breaks one rule: a sounding string needs
    // a pitch, a muted one must have none, pitches stop at 127 and frets run from 1 to 24.
    const Case cases[] = {
        {"a computed shape", {none, 48, 52, 55, 60, 64}, {x, f(3), f(2), o, f(1), o}, true},
        {"pitches are not rederived", {1, 2, 3, 4, 5, 6}, {o, o, f(1), f(24), o, o}, true},
        {"open without a pitch", {none, 48, 52, none, 60, 64}, {x, f(3), f(2), o, f(1), o}, false},
        {"muted with a pitch", {40, 48, 52, 55, 60, 64}, {x, f(3), f(2), o, f(1), o}, false},
        {"open above 127", {none, none, none, none, none, 128}, {x, x, x, x, x, o}, false},
        {"fretted above 127", {none, none, none, none, none, 130}, {x, x, x, x, x, f(3)}, false},
        {"fretted without a pitch",
         {none, none, none, none, none, none},
         {x, x, x, x, x, f(3)},
         false},
        {"fret zero", {none, none, none, none, none, 64}, {x, x, x, x, x, f(0)}, false},
        {"fret 25", {none, none, none, none, none, 89}, {x, x, x, x, x, f(25)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto checked = check_sounding_consistency(c.pitches, c.states);
        EXPECT_EQ(checked.has_value(), c.consistent);
        // The same message is expected whichever rule was broken.
        if (!checked) {
            EXPECT_EQ(message(checked.error()),
                      "String frets and sounding pitches disagree or exceed their range");
        }
    }
}

TEST(StringNumbering, NumbersCountFromTheHighString) {
    for (std::size_t index = 0; index < fret_core::string_count; ++index) {
        SCOPED_TRACE(index);
        // Index 0, the lowest string, is number 6 and index 5 is number 1. The next check makes
        // sure the conversion can be undone for each index.
        EXPECT_EQ(fret_core::string_number(index), 6 - index);
        EXPECT_EQ(fret_core::string_index(fret_core::string_number(index)), index);
    }
}

TEST(StringState, FretOfOtherFormsIsNotPartOfTheValue) {
    // A leftover fret in an open or muted state must not affect equality, or two equal shapes
    // could compare as different.
    EXPECT_EQ((StringState{StringState::Tag::Open, 5}), o);
    EXPECT_EQ((StringState{StringState::Tag::Muted, 9}), x);
    EXPECT_NE(f(3), f(4));
    // Fret zero and open stay distinct values although they would sound the same pitch; the pitch
    // computation above refuses fret zero.
    EXPECT_NE(o, f(0));
}

} // namespace fretting_test
} // namespace
