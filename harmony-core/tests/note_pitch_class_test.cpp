// Pitch-class arithmetic and the byte form of an optional pitch class.
#include <harmony_core/note/pitch_class.hpp>

#include "harmony_test_support.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace {
namespace note_pitch_class_test {

using harmony_core::PitchClass;

// Checks that whole numbers of either sign fold into the twelve pitch classes, that transposing
// follows the same folding, and that reading a byte does not fold but refuses what is out of
// range.
TEST(PitchClassArithmetic, TakesTheNonNegativeRemainder) {
    struct Case {
        int semitones;
        PitchClass expected;
    };
    // The % operator keeps the sign in C++, so -13 % 12 is -1 and needs 12 added to reach 11, B.
    // For 127 the remainder is 7, G.
    const Case cases[] = {
        {0, PitchClass::C},  {11, PitchClass::B},  {12, PitchClass::C},  {14, PitchClass::D},
        {-1, PitchClass::B}, {-12, PitchClass::C}, {-13, PitchClass::B}, {127, PitchClass::G},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.semitones);
        EXPECT_EQ(harmony_core::pitch_class_of(c.semitones), c.expected);
    }
}

TEST(PitchClassArithmetic, TransposesBySignedIntervals) {
    EXPECT_EQ(harmony_core::transpose(PitchClass::A, 4), PitchClass::Cs);
    EXPECT_EQ(harmony_core::transpose(PitchClass::C, -1), PitchClass::B);
    // G is 7, and 7 + 21 = 28 leaves 4, E.
    EXPECT_EQ(harmony_core::transpose(PitchClass::G, 21), PitchClass::E);
    // D is 2, and 2 - 26 = -24 leaves 0, C.
    EXPECT_EQ(harmony_core::transpose(PitchClass::D, -26), PitchClass::C);
}

TEST(PitchClassBytes, AcceptsOnlyZeroToEleven) {
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
    // end.
    for (int value = 0; value < 256; ++value) {
        SCOPED_TRACE(value);
        const auto pc = harmony_core::pitch_class_from_byte(static_cast<std::uint8_t>(value));
        if (value < harmony_core::pitch_class_count) {
            ASSERT_TRUE(pc.has_value());
            EXPECT_EQ(harmony_core::index_of(*pc), value);
        } else {
            EXPECT_EQ(pc, std::nullopt);
        }
    }
    // The byte that stands for no pitch class must stay outside 0 to 11, or it would read as a
    // note.
    EXPECT_EQ(harmony_core::pitch_class_from_byte(harmony_core::no_pitch_class), std::nullopt);
}

} // namespace note_pitch_class_test
} // namespace
