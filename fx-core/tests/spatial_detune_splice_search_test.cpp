// The stereo detune's splice search: silence, a periodic signal, the pull
// of the expected position, the link to the other channel.
#include <fx_core/spatial/detune/splice_search.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace spatial_detune_splice_search_test {
namespace {

using fx_core::HistoryBuffer;
using fx_core::SpliceSearch;

// A line whose sample j frames ago is sin(2 pi j / period) x amplitude.
HistoryBuffer periodic(std::uint64_t length, double period, double amplitude = 0.5) {
    HistoryBuffer line(length);
    for (std::uint64_t n = length; n >= 1; --n) {
        line.write(static_cast<float>(
            amplitude * std::sin(2.0 * std::numbers::pi * static_cast<double>(n) / period)));
    }
    return line;
}

TEST(SpliceSearch, SilenceKeepsTheExpectedPosition) {
    const HistoryBuffer silent(8000);
    for (const double expected : {900.0, 1234.5, 3000.0}) {
        SCOPED_TRACE(expected);
        const SpliceSearch search{silent, silent, 0.5, 1000.0, 800.0, 2400.0, expected, 48000.0};
        EXPECT_EQ(fx_core::find_splice(search), expected);
    }
}

TEST(SpliceSearch, APeriodicSignalSplicesOnePeriodAway) {
    // A 100-frame period; the template sits at 1000 frames, the search
    // range holds one other alignment at 1100 and the expected position is
    // off it by 7 frames.
    const HistoryBuffer line = periodic(8000, 100.0);
    const SpliceSearch search{line, line, 0.0, 1000.0, 1060.0, 1140.0, 1107.0, 48000.0};
    EXPECT_NEAR(fx_core::find_splice(search), 1100.0, 0.05);
}

TEST(SpliceSearch, TheExpectedPositionWinsATie) {
    // With alignments at 1100 and 1200 equally good, the distance penalty
    // picks the one nearer the expected position.
    const HistoryBuffer line = periodic(8000, 100.0);
    const SpliceSearch near_low{line, line, 0.0, 1000.0, 1050.0, 1250.0, 1110.0, 48000.0};
    EXPECT_NEAR(fx_core::find_splice(near_low), 1100.0, 0.1);
    const SpliceSearch near_high{line, line, 0.0, 1000.0, 1050.0, 1250.0, 1190.0, 48000.0};
    EXPECT_NEAR(fx_core::find_splice(near_high), 1200.0, 0.1);
}

TEST(SpliceSearch, TheLinkBlendsTheOtherChannelIntoTheTemplate) {
    // The own channel is silent; linked fully, the other's periodic signal
    // decides; unlinked the template is silent and the expected position
    // stands.
    const HistoryBuffer silent(8000);
    const HistoryBuffer other = periodic(8000, 80.0);
    const SpliceSearch linked{silent, other, 1.0, 1000.0, 1040.0, 1120.0, 1100.0, 48000.0};
    EXPECT_NEAR(fx_core::find_splice(linked), 1080.0, 0.05);
    const SpliceSearch unlinked{silent, other, 0.0, 1000.0, 1040.0, 1120.0, 1100.0, 48000.0};
    EXPECT_EQ(fx_core::find_splice(unlinked), 1100.0);
}

TEST(SpliceSearch, ARangeOfNoWidthGivesItsOnlyPositionOrTheExpectedOne) {
    const HistoryBuffer line = periodic(8000, 100.0);
    const SpliceSearch search{line, line, 0.0, 1000.0, 1100.0, 1100.0, 1100.0, 48000.0};
    EXPECT_EQ(fx_core::find_splice(search), 1100.0);
}

TEST(SpliceSearchDeathTest, ARangeThatRunsBackwardsIsAProgramFault) {
    const HistoryBuffer line = periodic(8000, 100.0);
    const SpliceSearch search{line, line, 0.0, 1000.0, 1200.0, 1100.0, 1150.0, 48000.0};
    EXPECT_DEATH((void)fx_core::find_splice(search), "a splice search range is ordered");
}

} // namespace
} // namespace spatial_detune_splice_search_test
