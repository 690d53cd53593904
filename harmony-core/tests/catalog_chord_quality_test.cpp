// The chord-quality catalog: its shape, its lookup and its essential tones.
#include <harmony_core/catalog/chord_quality.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using harmony_core::chord_quality_catalog;
using harmony_core::ChordQuality;
using harmony_core::Interval;
using harmony_core::QualityFamily;

std::vector<Interval> to_vector(const harmony_core::IntervalList& list) {
    return {list.begin(), list.end()};
}

TEST(ChordQualityCatalog, HoldsEightyOneEntriesFromMajorTriadToAddedThirteenth) {
    ASSERT_EQ(chord_quality_catalog.size(), 81U);
    EXPECT_EQ(chord_quality_catalog.front().suffix, "");
    EXPECT_EQ(chord_quality_catalog.back().suffix, "7add13");
}

TEST(ChordQualityCatalog, RowsCarryFormulaEssentialTonesAndFamily) {
    struct Case {
        std::size_t row;
        std::string suffix;
        std::vector<Interval> formula;
        std::vector<Interval> essential;
        QualityFamily family;
    };
    const Case cases[] = {
        {0, "", {0, 4, 7}, {0, 4, 7}, QualityFamily::Triads},
        {7, "6/9", {0, 4, 7, 9, 14}, {0, 4, 9, 14}, QualityFamily::Extensions},
        {13, "add#11", {0, 4, 7, 18}, {0, 4, 7, 18}, QualityFamily::AlteredColors},
        {19, "m7b5", {0, 3, 6, 10}, {0, 3, 6, 10}, QualityFamily::Sevenths},
        {28, "13", {0, 4, 7, 10, 14, 17, 21}, {0, 4, 10, 21}, QualityFamily::Extensions},
        {38, "sus2add6", {0, 2, 7, 9}, {0, 2, 7, 9}, QualityFamily::Suspensions},
        {64, "m11b5", {0, 3, 6, 10, 14, 17}, {0, 3, 6, 10, 17}, QualityFamily::AlteredColors},
        {76, "7alt", {0, 4, 6, 8, 10, 13, 15}, {0, 4, 10, 13, 15}, QualityFamily::AlteredColors},
        {77, "7susadd3", {0, 4, 5, 7, 10}, {0, 4, 5, 10}, QualityFamily::Suspensions},
        {80, "7add13", {0, 4, 7, 10, 21}, {0, 4, 10, 21}, QualityFamily::Extensions},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suffix);
        const ChordQuality& quality = chord_quality_catalog.at(c.row);
        EXPECT_EQ(quality.suffix, c.suffix);
        EXPECT_EQ(to_vector(quality.formula), c.formula);
        EXPECT_EQ(to_vector(quality.essential), c.essential);
        EXPECT_EQ(quality.family, c.family);
    }
}

TEST(FindChordQuality, MatchesWholeSuffixesExactly) {
    for (const ChordQuality& quality : chord_quality_catalog) {
        SCOPED_TRACE(std::string(quality.suffix));
        EXPECT_EQ(harmony_core::find_chord_quality(quality.suffix), &quality);
    }
    for (const char* missing : {"Maj7", "M7", "mi", "maj7 ", "-7", "7b9#", "sus"}) {
        SCOPED_TRACE(missing);
        EXPECT_EQ(harmony_core::find_chord_quality(missing), nullptr);
    }
}

} // namespace
