// Pitch classes sounded by interval lists.
#include <harmony_core/note/intervals.hpp>

#include "harmony_test_support.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {
namespace note_intervals_test {

using harmony_core::Interval;
using harmony_core::PitchClass;

// Adds each interval to a root, folds the sum into one octave and compares the list that results,
// where both the order and the dropped repeats count.
TEST(IntervalPitchClasses, KeepsFirstAppearanceOrderAndFoldsCompounds) {
    struct Case {
        PitchClass root;
        std::vector<Interval> intervals;
        std::vector<PitchClass> expected;
    };
    // From D, 14 folds to 2 and repeats E, so {0, 2, 14, 7} gives D, E, A. From G, the leading 7
    // puts D before the root, and 12 and 19 add nothing new. An empty list gives an empty result,
    // without the root.
    const Case cases[] = {
        {PitchClass::C,
         {0, 4, 7, 10, 14},
         {PitchClass::C, PitchClass::E, PitchClass::G, PitchClass::As, PitchClass::D}},
        {PitchClass::A, {0, 4, 7}, {PitchClass::A, PitchClass::Cs, PitchClass::E}},
        {PitchClass::D, {0, 2, 14, 7}, {PitchClass::D, PitchClass::E, PitchClass::A}},
        {PitchClass::G, {7, 0, 12, 19}, {PitchClass::D, PitchClass::G}},
        {PitchClass::B, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.root));
        EXPECT_EQ(harmony_core::interval_pitch_classes(c.root, c.intervals), c.expected);
    }
}

} // namespace note_intervals_test
} // namespace
