// The phase segment routines: the representative phase of a dense interval
// with its radius, and the walk of a phase segment over a table's cells.
#include <synth_core/synth/phase_reconstruction/segments.hpp>

#include <dsp_core/enclosure/interval.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace phase_reconstruction_segments_test {

namespace pr = synth_core::phase_reconstruction;
namespace interval = dsp_core::interval;
using dsp_core::Enclosure;
using pr::CellWalk;
using pr::DensePhase;
using pr::TableWalk;

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double tiny = std::numeric_limits<double>::denorm_min();

TEST(DensePhase, AStandingPhaseHasOnlyTheRoundingOfItsSubtraction) {
    for (std::uint32_t j = 0; j < 32; ++j) {
        SCOPED_TRACE(j);
        const auto dense = DensePhase::interval({0.25, 0.25}, 0.0, j);
        ASSERT_TRUE(dense.has_value());
        EXPECT_EQ(dense->phase, 0.25);
        EXPECT_EQ(dense->increment, 0.0);
        // The phases subtract to exactly 0, yet the bound is still stepped outward, which gives
        // the smallest positive double instead of 0.
        EXPECT_EQ(dense->radius, tiny);
    }
}

TEST(DensePhase, AMovingPhaseIsCoveredByItsRadius) {
    const Enclosure start{0.7, 0.7 + 1e-9};
    const double v = 0.0123;
    for (std::uint32_t j = 0; j < 32; ++j) {
        SCOPED_TRACE(j);
        const auto dense = DensePhase::interval(start, v, j);
        ASSERT_TRUE(dense.has_value());
        // A sample is split into 32 dense intervals, so each advances by v / 32. The factor is a
        // power of two, which makes the product exact and the equality fair.
        EXPECT_EQ(dense->increment, v * 0.03125);
        for (const double p : {start.lower, start.upper}) {
            // The phase reaches at most about 0.7 + 31/32 · 0.0123 = 0.712, short of a whole
            // cycle, so it can be compared with the representative phase without wrapping.
            const double phase = p + j / 32.0 * v;
            EXPECT_LE(std::abs(phase - dense->phase), dense->radius);
        }
        // The start is 1e-9 wide, so a central representative needs a radius of about half that.
        // Using one end of the interval instead would fail here.
        EXPECT_LT(dense->radius, 1e-9);
    }
}

TEST(DensePhase, AStartAcrossAWholeCycle) {
    // The midpoint 1.0 wraps to 0 while the radius still spans both sides of the cycle edge. The
    // radius may exceed 0.001 by rounding but must not fall below it, or an end would be
    // uncovered.
    const auto dense = DensePhase::interval({0.999, 1.001}, 0.0, 0);
    ASSERT_TRUE(dense.has_value());
    EXPECT_NEAR(dense->phase, 0.0, 1e-15);
    EXPECT_NEAR(dense->radius, 0.001, 1e-12);
    EXPECT_GE(dense->radius, 0.001);
}

TEST(DensePhase, NoResultWithoutFiniteBounds) {
    EXPECT_FALSE(DensePhase::interval({0.25, 0.25}, nan, 3).has_value());
    EXPECT_FALSE(DensePhase::interval({0.25, infinity}, 0.01, 3).has_value());
    // The phase at interval 31 would be 1e308 + 31/32 · 1.7e308, about 2.65e308, while the largest
    // double is about 1.8e308.
    EXPECT_FALSE(DensePhase::interval({1e308, 1e308}, 1.7e308, 31).has_value()); // S overflows
    // Interval 0 does not move the start, so only the increment's bound fails.
    EXPECT_FALSE(DensePhase::interval({0.25, 0.25}, infinity, 0).has_value());
}

TEST(TableWalk, OnlyPowerOfTwoTablesFromEightTo65536) {
    for (const std::uint64_t n : {0ull, 4ull, 12ull, 100ull, 131072ull}) {
        EXPECT_FALSE(TableWalk::cells(0.5, 0.01, n).has_value()) << n;
    }
    // The step is small so that only the table size decides: over 65536 cells 0.0001 spans about
    // 6.6 cells, whereas 0.01 would span about 655 and be refused for its length.
    for (const std::uint64_t n : {8ull, 16ull, 1024ull, 65536ull}) {
        EXPECT_TRUE(TableWalk::cells(0.5, 0.0001, n).has_value()) << n;
    }
}

TEST(TableWalk, CellsADirectionAndACount) {
    // x0 and x1 are in cells, the start and the signed step. The walk lists them again, followed
    // by the first cell, the direction and the number of cells touched.
    struct Case {
        const char* name;
        double x0;
        double x1;
        CellWalk walk;
    };
    // Going up from 5.5 by 3 ends at 8.5 and touches cells 5, 6, 7 and 8. Going down from the edge
    // at 5.0 starts in cell 4, because the segment lies below that edge. A standing phase counts
    // as one cell going up.
    const Case cases[] = {
        {"down from a cell edge", 5.0, -0.5, {5.0, -0.5, 4, -1, 1}},
        {"up across four cells", 5.5, 3.0, {5.5, 3.0, 5, 1, 4}},
        {"up from a cell edge", 5.0, 0.5, {5.0, 0.5, 5, 1, 1}},
        {"standing", 2.25, 0.0, {2.25, 0.0, 2, 1, 1}},
        {"down across cells", 10.5, -3.0, {10.5, -3.0, 10, -1, 4}},
        {"the most cells up", 10.5, 127.0, {10.5, 127.0, 10, 1, 128}},
        // From phase 0 the sum keeps the end exact: 128 cells below 0.
        {"the longest step, down from 0", 0.0, -128.0, {0.0, -128.0, -1, -1, 128}},
    };
    const std::uint64_t n = 256;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Dividing by 256 only changes the exponent, so the positions in cells come back exactly
        // and the whole walk can be compared with ==.
        const auto walk = TableWalk::cells(c.x0 / n, c.x1 / n, n);
        ASSERT_TRUE(walk.has_value());
        EXPECT_EQ(*walk, c.walk);
    }
}

TEST(TableWalk, RefusedSegments) {
    const std::uint64_t n = 64;
    // 1/64 is exact, so scaling keeps each case precisely on its side of a limit, even the one
    // that is a single double past 128 cells.
    const double cell = 1.0 / n;
    struct Case {
        const char* name;
        double x0;
        double x1;
    };
    const Case cases[] = {
        {"a step past 128 cells", 0.0, std::nextafter(-128.0, -200.0)},
        {"x0 below 0", -1.0, 0.5},
        {"x0 past the table", 65.0, 0.5},
        {"x0 NaN", nan, 0.5},
        {"x1 infinite", 32.0, infinity},
        // 128 up from a cell edge ends on the edge of a 129th cell.
        {"129 cells", 0.0, 128.0},
        // The outward step of the end reaches a 129th cell.
        {"129 cells, outward", 10.0, -128.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(TableWalk::cells(c.x0 * cell, c.x1 * cell, n).has_value());
    }
}

} // namespace phase_reconstruction_segments_test
