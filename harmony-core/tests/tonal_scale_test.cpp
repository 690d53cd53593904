// Pitch masks of the scale vocabulary.
#include <harmony_core/tonal/scale.hpp>

#include <gtest/gtest.h>

#include <cstdint>

namespace {
namespace tonal_scale_test {

using harmony_core::ScaleKind;
using harmony_core::ScaleType;

// Checks scale masks in which bit n stands for the note n semitones above the tonic, both for the
// named kinds and for a custom scale that brings its own mask.
TEST(ScalePitchMask, GivesOneBitPerIntervalAboveTheTonic) {
    struct Case {
        ScaleKind kind;
        std::uint16_t mask;
    };
    // Major, 0xAB5, is 1010 1011 0101 in binary, which sets bits 0, 2, 4, 5, 7, 9 and 11.
    // Chromatic sets all twelve, 0xFFF.
    const Case cases[] = {
        {ScaleKind::Chromatic, 0xFFF},       {ScaleKind::Major, 0xAB5},
        {ScaleKind::NaturalMinor, 0x5AD},    {ScaleKind::HarmonicMinor, 0x9AD},
        {ScaleKind::MelodicMinor, 0xAAD},    {ScaleKind::Dorian, 0x6AD},
        {ScaleKind::Phrygian, 0x5AB},        {ScaleKind::Lydian, 0xAD5},
        {ScaleKind::Mixolydian, 0x6B5},      {ScaleKind::Locrian, 0x56B},
        {ScaleKind::MajorPentatonic, 0x295}, {ScaleKind::MinorPentatonic, 0x4A9},
        {ScaleKind::Blues, 0x4E9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        EXPECT_EQ(harmony_core::scale_pitch_mask(c.kind), c.mask);
    }
}

TEST(ScalePitchMask, GivesTheMaskACustomScaleCarries) {
    // 0x891 sets bits 0, 4, 7 and 11 and comes back unchanged, as it fits in twelve bits.
    EXPECT_EQ(harmony_core::scale_pitch_mask(ScaleType::custom(0x891)), 0x891);
    EXPECT_EQ(harmony_core::scale_pitch_mask(ScaleType::custom(0)), 0);
    // Only twelve pitch classes exist; higher bits are not carried.
    EXPECT_EQ(harmony_core::scale_pitch_mask(ScaleType::custom(0xF001)), 0x001);
    // The bare Custom kind brings no mask with it, so the result is empty.
    EXPECT_EQ(harmony_core::scale_pitch_mask(ScaleKind::Custom), 0);
}

} // namespace tonal_scale_test
} // namespace
