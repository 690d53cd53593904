// The chord-quality catalog: its shape, its lookup and its essential tones.
#include <harmony_core/catalog/chord_quality.hpp>

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace {
namespace catalog_chord_quality_test {

using harmony_core::chord_quality_catalog;
using harmony_core::ChordQuality;
using harmony_core::Interval;
using harmony_core::QualityFamily;

// The tests compare the chord-quality catalog with a second copy of its rows and then check that
// lookup by suffix leads back to those rows. The helper here copies an interval list into a
// vector, which lets formulas and essential tones be compared element by element with the expected
// ones. Size and order are pinned along with the content, because a row's position is part of what
// the catalog promises. The lookup test relies on the catalog alone and compares addresses, not
// values.
std::vector<Interval> to_vector(const harmony_core::IntervalList& list) {
    return {list.begin(), list.end()};
}

// The count and the two end rows are fixed points for code that reaches a quality by position. The
// key palette, for one, lays out its entries in blocks of 81 in this order, so adding, removing or
// moving a row shifts entries there too.
TEST(ChordQualityCatalog, HoldsEightyOneEntriesFromMajorTriadToAddedThirteenth) {
    // A wrong size ends the test here, before the end rows are looked at.
    ASSERT_EQ(chord_quality_catalog.size(), 81U);
    EXPECT_EQ(chord_quality_catalog.front().suffix, "");
    EXPECT_EQ(chord_quality_catalog.back().suffix, "7add13");
}

// The whole catalog, row by row in its fixed order, as written down here
// independently of the table it checks.
TEST(ChordQualityCatalog, RowsCarryFormulaEssentialTonesAndFamily) {
    // The essential tones are a subset of the formula: those that give the chord its character
    // when some notes are left out.
    struct Case {
        std::string suffix;
        std::vector<Interval> formula;
        std::vector<Interval> essential;
        QualityFamily family;
    };
    // A plain fifth usually drops out of the essential tones once a sixth or seventh is present: 7
    // goes from {0, 4, 7, 10} to {0, 4, 10}. An altered fifth normally stays, as the 6 in m7b5
    // does, but 7alt drops both of its fifths. Triads and the add chords without a seventh keep
    // the 7. Larger chords also shed inner extensions: 13 keeps 21 but not 14 or 17. Octaves
    // matter as well, since the flat sixth is 8 in mb6 and 20 in m7b6.
    const Case cases[] = {
        {"", {0, 4, 7}, {0, 4, 7}, QualityFamily::Triads},
        {"m", {0, 3, 7}, {0, 3, 7}, QualityFamily::Triads},
        {"5", {0, 7}, {0, 7}, QualityFamily::Triads},
        {"dim", {0, 3, 6}, {0, 3, 6}, QualityFamily::Triads},
        {"aug", {0, 4, 8}, {0, 4, 8}, QualityFamily::Triads},
        {"6", {0, 4, 7, 9}, {0, 4, 9}, QualityFamily::Extensions},
        {"m6", {0, 3, 7, 9}, {0, 3, 9}, QualityFamily::Extensions},
        {"6/9", {0, 4, 7, 9, 14}, {0, 4, 9, 14}, QualityFamily::Extensions},
        {"m6/9", {0, 3, 7, 9, 14}, {0, 3, 9, 14}, QualityFamily::Extensions},
        {"add9", {0, 4, 7, 14}, {0, 4, 7, 14}, QualityFamily::Extensions},
        {"madd9", {0, 3, 7, 14}, {0, 3, 7, 14}, QualityFamily::Extensions},
        {"add11", {0, 4, 7, 17}, {0, 4, 7, 17}, QualityFamily::Extensions},
        {"madd11", {0, 3, 7, 17}, {0, 3, 7, 17}, QualityFamily::Extensions},
        {"add#11", {0, 4, 7, 18}, {0, 4, 7, 18}, QualityFamily::AlteredColors},
        {"addb9", {0, 4, 7, 13}, {0, 4, 7, 13}, QualityFamily::AlteredColors},
        {"7", {0, 4, 7, 10}, {0, 4, 10}, QualityFamily::Sevenths},
        {"maj7", {0, 4, 7, 11}, {0, 4, 11}, QualityFamily::Sevenths},
        {"m7", {0, 3, 7, 10}, {0, 3, 10}, QualityFamily::Sevenths},
        {"mMaj7", {0, 3, 7, 11}, {0, 3, 11}, QualityFamily::Sevenths},
        {"m7b5", {0, 3, 6, 10}, {0, 3, 6, 10}, QualityFamily::Sevenths},
        {"dim7", {0, 3, 6, 9}, {0, 3, 6, 9}, QualityFamily::Sevenths},
        {"9", {0, 4, 7, 10, 14}, {0, 4, 10, 14}, QualityFamily::Extensions},
        {"maj9", {0, 4, 7, 11, 14}, {0, 4, 11, 14}, QualityFamily::Extensions},
        {"m9", {0, 3, 7, 10, 14}, {0, 3, 10, 14}, QualityFamily::Extensions},
        {"mMaj9", {0, 3, 7, 11, 14}, {0, 3, 11, 14}, QualityFamily::Extensions},
        {"11", {0, 4, 7, 10, 14, 17}, {0, 4, 10, 17}, QualityFamily::Extensions},
        {"m11", {0, 3, 7, 10, 14, 17}, {0, 3, 10, 17}, QualityFamily::Extensions},
        {"maj11", {0, 4, 7, 11, 14, 17}, {0, 4, 11, 17}, QualityFamily::Extensions},
        {"13", {0, 4, 7, 10, 14, 17, 21}, {0, 4, 10, 21}, QualityFamily::Extensions},
        {"maj13", {0, 4, 7, 11, 14, 21}, {0, 4, 11, 21}, QualityFamily::Extensions},
        {"m13", {0, 3, 7, 10, 14, 17, 21}, {0, 3, 10, 21}, QualityFamily::Extensions},
        {"mMaj13", {0, 3, 7, 11, 14, 21}, {0, 3, 11, 21}, QualityFamily::Extensions},
        {"sus2", {0, 2, 7}, {0, 2, 7}, QualityFamily::Suspensions},
        {"sus4", {0, 5, 7}, {0, 5, 7}, QualityFamily::Suspensions},
        {"7sus2", {0, 2, 7, 10}, {0, 2, 10}, QualityFamily::Suspensions},
        {"7sus4", {0, 5, 7, 10}, {0, 5, 10}, QualityFamily::Suspensions},
        {"9sus4", {0, 5, 7, 10, 14}, {0, 5, 10, 14}, QualityFamily::Suspensions},
        {"13sus4", {0, 5, 7, 10, 14, 21}, {0, 5, 10, 21}, QualityFamily::Suspensions},
        {"sus2add6", {0, 2, 7, 9}, {0, 2, 7, 9}, QualityFamily::Suspensions},
        {"7b5", {0, 4, 6, 10}, {0, 4, 6, 10}, QualityFamily::AlteredColors},
        {"7#5", {0, 4, 8, 10}, {0, 4, 8, 10}, QualityFamily::AlteredColors},
        {"7b9", {0, 4, 7, 10, 13}, {0, 4, 10, 13}, QualityFamily::AlteredColors},
        {"7#9", {0, 4, 7, 10, 15}, {0, 4, 10, 15}, QualityFamily::AlteredColors},
        {"7#11", {0, 4, 7, 10, 18}, {0, 4, 10, 18}, QualityFamily::AlteredColors},
        {"7b13", {0, 4, 7, 10, 20}, {0, 4, 10, 20}, QualityFamily::AlteredColors},
        {"7add11", {0, 4, 7, 10, 17}, {0, 4, 10, 17}, QualityFamily::AlteredColors},
        {"7b9#11", {0, 4, 7, 10, 13, 18}, {0, 4, 10, 13, 18}, QualityFamily::AlteredColors},
        {"7b9b13", {0, 4, 7, 10, 13, 20}, {0, 4, 10, 13, 20}, QualityFamily::AlteredColors},
        {"7#9b13", {0, 4, 7, 10, 15, 20}, {0, 4, 10, 15, 20}, QualityFamily::AlteredColors},
        {"7b9sus4", {0, 5, 7, 10, 13}, {0, 5, 10, 13}, QualityFamily::Suspensions},
        {"9#5", {0, 4, 8, 10, 14}, {0, 4, 8, 10, 14}, QualityFamily::AlteredColors},
        {"9b5", {0, 4, 6, 10, 14}, {0, 4, 6, 10, 14}, QualityFamily::AlteredColors},
        {"9#11", {0, 4, 7, 10, 14, 18}, {0, 4, 10, 14, 18}, QualityFamily::AlteredColors},
        {"13b9", {0, 4, 7, 10, 13, 21}, {0, 4, 10, 13, 21}, QualityFamily::AlteredColors},
        {"13#9", {0, 4, 7, 10, 15, 21}, {0, 4, 10, 15, 21}, QualityFamily::AlteredColors},
        {"13#11", {0, 4, 7, 10, 14, 18, 21}, {0, 4, 10, 18, 21}, QualityFamily::AlteredColors},
        {"maj7#5", {0, 4, 8, 11}, {0, 4, 8, 11}, QualityFamily::AlteredColors},
        {"maj7b5", {0, 4, 6, 11}, {0, 4, 6, 11}, QualityFamily::AlteredColors},
        {"maj7#11", {0, 4, 7, 11, 18}, {0, 4, 11, 18}, QualityFamily::AlteredColors},
        {"maj9#11", {0, 4, 7, 11, 14, 18}, {0, 4, 11, 14, 18}, QualityFamily::AlteredColors},
        {"maj13#11", {0, 4, 7, 11, 14, 18, 21}, {0, 4, 11, 18, 21}, QualityFamily::AlteredColors},
        {"m7add11", {0, 3, 7, 10, 17}, {0, 3, 10, 17}, QualityFamily::Extensions},
        {"m7b9", {0, 3, 7, 10, 13}, {0, 3, 10, 13}, QualityFamily::AlteredColors},
        {"m9b5", {0, 3, 6, 10, 14}, {0, 3, 6, 10, 14}, QualityFamily::AlteredColors},
        {"m11b5", {0, 3, 6, 10, 14, 17}, {0, 3, 6, 10, 17}, QualityFamily::AlteredColors},
        {"mb6", {0, 3, 7, 8}, {0, 3, 8}, QualityFamily::AlteredColors},
        {"m#5", {0, 3, 8}, {0, 3, 8}, QualityFamily::AlteredColors},
        {"m7b6", {0, 3, 7, 10, 20}, {0, 3, 10, 20}, QualityFamily::AlteredColors},
        {"m9b6", {0, 3, 7, 10, 14, 20}, {0, 3, 10, 14, 20}, QualityFamily::AlteredColors},
        {"mMaj11", {0, 3, 7, 11, 14, 17}, {0, 3, 11, 17}, QualityFamily::Extensions},
        {"7#9#5", {0, 4, 8, 10, 15}, {0, 4, 8, 10, 15}, QualityFamily::AlteredColors},
        {"7#9b5", {0, 4, 6, 10, 15}, {0, 4, 6, 10, 15}, QualityFamily::AlteredColors},
        {"7#9#11", {0, 4, 7, 10, 15, 18}, {0, 4, 10, 15, 18}, QualityFamily::AlteredColors},
        {"7b9b5", {0, 4, 6, 10, 13}, {0, 4, 6, 10, 13}, QualityFamily::AlteredColors},
        {"7b9#5", {0, 4, 8, 10, 13}, {0, 4, 8, 10, 13}, QualityFamily::AlteredColors},
        {"7b9#9", {0, 4, 7, 10, 13, 15}, {0, 4, 10, 13, 15}, QualityFamily::AlteredColors},
        {"7alt", {0, 4, 6, 8, 10, 13, 15}, {0, 4, 10, 13, 15}, QualityFamily::AlteredColors},
        {"7susadd3", {0, 4, 5, 7, 10}, {0, 4, 5, 10}, QualityFamily::Suspensions},
        {"7b13sus4", {0, 5, 7, 10, 20}, {0, 5, 10, 20}, QualityFamily::Suspensions},
        {"maj7#9", {0, 4, 7, 11, 15}, {0, 4, 11, 15}, QualityFamily::AlteredColors},
        {"7add13", {0, 4, 7, 10, 21}, {0, 4, 10, 21}, QualityFamily::Extensions},
    };
    // Equal sizes are required before the loop. Otherwise an extra catalog row would go unchecked,
    // and a missing one would send at() out of range.
    ASSERT_EQ(std::size(cases), chord_quality_catalog.size());
    for (std::size_t row = 0; row < std::size(cases); ++row) {
        const Case& c = cases[row];
        // The major triad has an empty suffix, so a failure in row 0 shows an empty trace.
        SCOPED_TRACE(c.suffix);
        // Rows are paired by position, not looked up by suffix, so two swapped rows fail even when
        // the content of both is right.
        const ChordQuality& quality = chord_quality_catalog.at(row);
        EXPECT_EQ(quality.suffix, c.suffix);
        // The vectors must agree in order as well as in content; the expected intervals are
        // written in ascending order.
        EXPECT_EQ(to_vector(quality.formula), c.formula);
        EXPECT_EQ(to_vector(quality.essential), c.essential);
        EXPECT_EQ(quality.family, c.family);
    }
}

// Lookup neither trims, folds case nor resolves shorthand. Forgiving spellings are the business of
// the chord-symbol reader, which accepts M7 for maj7 while this lookup finds nothing for it.
TEST(FindChordQuality, MatchesWholeSuffixesExactly) {
    for (const ChordQuality& quality : chord_quality_catalog) {
        SCOPED_TRACE(std::string(quality.suffix));
        // Comparing addresses shows that the result is the catalog row itself and not an equal
        // copy. It also rules out duplicate suffixes: if two rows shared one, a lookup could
        // return just one of them and the other row would fail here.
        EXPECT_EQ(harmony_core::find_chord_quality(quality.suffix), &quality);
    }
    // Each of these comes close to a real suffix. Maj7 differs from maj7 in case alone, the one
    // with a trailing blank in length alone, 7b9# stops short of 7b9#11, and sus is the beginning
    // of sus2 and sus4. A prefix search or a case-blind comparison would wrongly find some of
    // them.
    for (const char* missing : {"Maj7", "M7", "mi", "maj7 ", "-7", "7b9#", "sus"}) {
        SCOPED_TRACE(missing);
        EXPECT_EQ(harmony_core::find_chord_quality(missing), nullptr);
    }
}

} // namespace catalog_chord_quality_test
} // namespace
