// The lane operations of the validated integration and the enclosure of a
// periodic cell table over a phase interval, with its budget.
#include <synth_core/synth/phase_reconstruction/lanes.hpp>
#include <synth_core/synth/phase_reconstruction/periodic_cells.hpp>

#include "phase_reconstruction_testing.hpp"

#include <dsp_core/enclosure/interval.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace phase_reconstruction_lanes_test {

using phase_reconstruction_testing::same_bits;
namespace pr = synth_core::phase_reconstruction;
namespace interval = dsp_core::interval;
using dsp_core::Enclosure;
using dsp_core::FrameCell;
using pr::LaneEnclosures;
using pr::LaneValues;
using pr::PhaseMixtureFailure;

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// The smallest positive double, about 4.9e-324. It is what one outward step away from zero gives,
// so it turns up below wherever an exact zero has been widened.
constexpr double tiny = std::numeric_limits<double>::denorm_min();
constexpr Enclosure whole{-infinity, infinity};

// One lane for each kind of enclosure: a point, an exact zero, one across zero, a positive one, a
// negative one, the whole line, a huge one and a pair of signed zeros. The tests below pick lanes
// by index, so a changed order or value breaks their expectations.
LaneEnclosures mixed_lanes() {
    return LaneEnclosures{{{
        {1.0, 1.0},
        {0.0, 0.0},
        {-2.0, 3.0},
        {0.25, 0.5},
        {-0.5, -0.25},
        whole,
        {1e300, 2e300},
        {-0.0, 0.0},
    }}};
}

TEST(LaneEnclosures, MidpointsAndRadiiLaneByLane) {
    const LaneEnclosures lanes = mixed_lanes();
    const LaneValues midpoints = lanes.midpoints();
    const LaneValues radii = lanes.radii();
    EXPECT_EQ(midpoints[0], 1.0);
    EXPECT_EQ(radii[0], tiny); // a point's radius is the outward step
    EXPECT_EQ(midpoints[2], 0.5);
    EXPECT_GE(radii[2], 2.5);
    // The whole line has no midpoint, so the lane reads NaN with an infinite radius. Code that
    // uses midpoints has to expect this.
    EXPECT_TRUE(std::isnan(midpoints[5]));
    EXPECT_EQ(radii[5], infinity);
    for (std::size_t j = 0; j < pr::lane_count; ++j) {
        SCOPED_TRACE(j);
        // The scalar split is the reference for every lane, including the NaN one, which is why
        // bits are compared: NaN never equals itself under ==.
        const interval::MidpointRadius split = interval::midpoint_radius(lanes.lanes[j]);
        EXPECT_TRUE(same_bits(midpoints[j], split.midpoint));
        EXPECT_TRUE(same_bits(radii[j], split.radius));
    }
}

// A lane passes when its radius is no larger than its tolerance, equality included: a point has
// radius 4.9e-324, so it fails against 0 and passes against 4.9e-324. One failing lane fails the
// whole set.
TEST(LaneEnclosures, TheToleranceTestWantsFiniteLanesWithinTheirTolerance) {
    LaneEnclosures points = LaneEnclosures::from_points({1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0});
    LaneValues zero{};
    EXPECT_FALSE(points.within_tolerances(zero)); // even points have a radius
    LaneValues exact{};
    exact.fill(tiny);
    EXPECT_TRUE(points.within_tolerances(exact));
    LaneValues loose{};
    loose.fill(1.0);
    EXPECT_TRUE(points.within_tolerances(loose));
    // A NaN tolerance must count as a failure, even with the seven other lanes well inside theirs.
    LaneValues one_nan = loose;
    one_nan[6] = nan;
    EXPECT_FALSE(points.within_tolerances(one_nan));
    // Lane 3 becomes [4, infinity]. Comparing radii alone would let an infinite radius pass an
    // infinite tolerance, so finiteness has to be required separately.
    points.lanes[3].upper = infinity;
    LaneValues endless{};
    endless.fill(infinity);
    EXPECT_FALSE(points.within_tolerances(endless));
}

TEST(LaneEnclosures, ProductsAndSharesLaneByLane) {
    const LaneEnclosures lanes = mixed_lanes();
    // A share is a lower bound: eight times the lane's lower end, stepped down, then times the
    // argument, stepped down again. Lane 0 gives just under 8, then just under 4. Lane 2 starts
    // from its lower end -2, hence -16. In lane 1 the zero product has already stepped down to
    // -4.9e-324 before it is halved.
    const LaneValues shares = lanes.tolerance_shares(0.5);
    EXPECT_TRUE(same_bits(shares[0], interval::next_down(interval::next_down(8.0) * 0.5)));
    EXPECT_TRUE(same_bits(shares[1], interval::next_down(-tiny * 0.5)));
    EXPECT_TRUE(same_bits(shares[2], interval::next_down(interval::next_down(-16.0) * 0.5)));
    // A NaN argument comes through as NaN, and a NaN tolerance is refused by within_tolerances.
    EXPECT_TRUE(std::isnan(lanes.tolerance_shares(nan)[0]));

    const LaneEnclosures scaled = lanes.mul_each({-1.0, 2.0});
    // Only the upper end of each product is returned, stepped up once. A negative factor swaps the
    // ends: lane 2 is [-2, 3], and times -2 its largest product is 4, from the lower end. Lane 6
    // likewise takes its upper end from 1e300.
    const LaneValues upper = lanes.upper_products(-2.0);
    for (std::size_t j = 0; j < pr::lane_count; ++j) {
        SCOPED_TRACE(j);
        EXPECT_TRUE(same_bits(scaled.lanes[j], interval::mul(lanes.lanes[j], {-1.0, 2.0})));
    }
    EXPECT_EQ(upper[0], interval::next_up(-2.0));
    EXPECT_EQ(upper[1], tiny); // a zero product
    EXPECT_EQ(upper[2], interval::next_up(4.0));
    EXPECT_EQ(upper[5], infinity);
    EXPECT_EQ(upper[6], interval::next_up(-2e300));
    // With a NaN factor nothing is known about the product, so the only valid upper bound is
    // infinity.
    EXPECT_EQ(lanes.upper_products(nan)[0], infinity);
    EXPECT_EQ(pr::upper_product(0.0, infinity, 1.0), infinity);
    EXPECT_EQ(pr::upper_product(-0.0, 0.0, 3.0), tiny);

    // This form differs from upper_products only where a side is exactly zero: the product is then
    // 0.0 with no outward step, even against NaN or the whole line. Other lanes still step up, as
    // lane 3 shows with 0.5 · 2 = 1.
    const LaneValues exact_zero = lanes.upper_products_exact_zero(nan);
    EXPECT_EQ(exact_zero[0], infinity); // NaN stands for the whole line
    EXPECT_EQ(exact_zero[1], 0.0);      // an exact zero lane stays exact
    EXPECT_EQ(exact_zero[7], 0.0);
    EXPECT_EQ(lanes.upper_products_exact_zero(0.0)[5], 0.0);
    EXPECT_EQ(lanes.upper_products_exact_zero(2.0)[3], interval::next_up(1.0));
}

TEST(LaneEnclosures, PointsOffsetsAndFiniteValues) {
    const LaneEnclosures points = LaneEnclosures::from_points({0.5, nan, -1.0, 0.0, 1, 2, 3, 4});
    EXPECT_EQ(points.lanes[0], (Enclosure{0.5, 0.5}));
    // A NaN point turns into the whole line, so a value that is not known still has a valid
    // enclosure.
    EXPECT_EQ(points.lanes[1], whole);

    const LaneEnclosures lanes = mixed_lanes();
    // Adding an exact zero has to skip the outward rounding. Otherwise repeated zero offsets would
    // widen the lanes a step at a time.
    EXPECT_EQ(lanes.offset({0.0, 0.0}), lanes); // nothing widens
    const LaneEnclosures moved = lanes.offset({-0.125, 0.125});
    EXPECT_EQ(moved.lanes[1], (Enclosure{-0.125, 0.125})); // exact zero is the identity
    EXPECT_TRUE(same_bits(moved.lanes[0], interval::add(lanes.lanes[0], {-0.125, 0.125})));
    EXPECT_EQ(moved.lanes[5], whole);

    const LaneValues finite{1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(LaneEnclosures::finite_or_none(finite), finite);
    // One non-finite value in any lane gives no result for the whole set; the good lanes are not
    // handed back on their own.
    for (const double bad : {nan, infinity, -infinity}) {
        LaneValues values = finite;
        values[4] = bad;
        EXPECT_FALSE(LaneEnclosures::finite_or_none(values).has_value());
    }
}

// Cells whose polynomial is the constant `scale` × their index.
std::vector<FrameCell> constant_cells(std::size_t n, double scale) {
    std::vector<FrameCell> cells(n);
    for (std::size_t i = 0; i < n; ++i) {
        cells[i].coefficients[0] = scale * static_cast<double>(i);
    }
    return cells;
}

// The result has three outcomes: an error when the budget runs out, an empty optional when the
// table or phase cannot be enclosed, and otherwise the hull. Tests must check the outer layer
// before the inner one.
struct Reading {
    std::expected<std::optional<Enclosure>, PhaseMixtureFailure> result;
    pr::ReaderWork reader;
};

Reading read(const std::vector<FrameCell>& cells, Enclosure phase, std::uint32_t limit = 81920,
             pr::PhaseMixtureWork work = {}, pr::ReaderWork reader = {}) {
    // The reader's counters are a local copy that the call updates, and they are returned beside
    // the result so that tests can see the work counted even when the call fails.
    auto result = pr::reader::periodic_cells_enclosure(cells, work, reader, limit, phase);
    return {result, reader};
}

// On 16 cells, [0.1, 0.3] covers 1.6 to 4.8, which is cells 1 to 4. Ending at 0.35 reaches 5.6 and
// needs a fifth cell, so the request is turned down before any cell is evaluated, as the zero
// count shows.
TEST(PeriodicCells, AtMostFourCellsAreRead) {
    const auto cells = constant_cells(16, 1.0);
    const Reading four = read(cells, {0.1, 0.3});
    ASSERT_TRUE(four.result.has_value() && four.result->has_value());
    EXPECT_EQ(**four.result, (Enclosure{1.0, 4.0})); // cells 1 to 4, constants exactly
    EXPECT_EQ(four.reader.cell_evaluations, 4u);

    const Reading five = read(cells, {0.1, 0.35});
    ASSERT_TRUE(five.result.has_value());
    EXPECT_FALSE(five.result->has_value());
    EXPECT_EQ(five.reader.cell_evaluations, 0u);
}

TEST(PeriodicCells, TheOutwardProductComesBeforeTheFloor) {
    // [-0.25, 0] × 4 is [-1 stepped down, 4.9e-324]: cells -2, -1 and 0, that
    // is 2, 3 and 0 of the period.
    const Reading reading = read(constant_cells(4, 10.0), {-0.25, 0.0});
    ASSERT_TRUE(reading.result.has_value() && reading.result->has_value());
    EXPECT_EQ(**reading.result, (Enclosure{0.0, 30.0}));
    // The count is what proves the order. Flooring the plain product -1 would read only cells 3
    // and 0, and their values 30 and 0 give the same hull.
    EXPECT_EQ(reading.reader.cell_evaluations, 3u);
}

TEST(PeriodicCells, APolynomialCellIsEnclosedOverItsPiece) {
    std::vector<FrameCell> cells(8);
    for (FrameCell& cell : cells) {
        cell.coefficients = {0.5, -1.0, 0.25, 0.0, 0.0, 0.0, 0.0, 0.125};
    }
    const Reading reading = read(cells, {0.3, 0.33});
    ASSERT_TRUE(reading.result.has_value() && reading.result->has_value());
    const Enclosure hull = **reading.result;
    // The phases cover 2.4 to 2.64 on 8 cells, so only cell 2 is read, with u from about 0.4 to
    // 0.64. The value is worked out from the coefficients by power, and each sampled value must
    // lie inside the hull.
    for (double phase = 0.3; phase <= 0.33; phase += 0.001) {
        const double u = phase * 8.0 - std::floor(phase * 8.0);
        const double value = 0.5 - u + 0.25 * u * u + 0.125 * std::pow(u, 7);
        EXPECT_LE(hull.lower, value);
        EXPECT_GE(hull.upper, value);
    }
    // At phase 0 the outward difference leaves u = [0, 4.9e-324]: c0, a step wide.
    const Enclosure start = read(cells, {0.0, 0.0}).result->value();
    EXPECT_EQ(start, (Enclosure{interval::next_down(0.5), interval::next_up(0.5)}));
}

// All of these end in an empty optional, not in an error, which is kept for the budget. Three
// cells are too few, while the four-cell table above is accepted. The far phase is a finite single
// point and is still refused.
TEST(PeriodicCells, UnusableTablesAndPhasesAreNotEnclosable) {
    struct Case {
        const char* name;
        std::vector<FrameCell> cells;
        Enclosure phase;
    };
    std::vector<FrameCell> broken = constant_cells(8, 1.0);
    // The phase [0.26, 0.3] covers 2.08 to 2.4 on 8 cells, so it reads just the cell with the NaN
    // coefficient.
    broken[2].coefficients[5] = nan;
    const Case cases[] = {
        {"no cells", {}, {0.1, 0.2}},
        {"three cells", constant_cells(3, 1.0), {0.1, 0.2}},
        {"infinite phase", constant_cells(8, 1.0), {0.1, infinity}},
        {"NaN phase", constant_cells(8, 1.0), {nan, 0.2}},
        {"far phase", constant_cells(8, 1.0), {1e300, 1e300}},
        {"a broken cell", broken, {0.26, 0.3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reading reading = read(c.cells, c.phase);
        ASSERT_TRUE(reading.result.has_value());
        EXPECT_FALSE(reading.result->has_value());
    }
}

// The limit applies to a running total: 40 attempts, 30 hull calls and the reader's own 20 and 10
// make 100. The total is compared before each cell, so a limit of 100 stops at once, 102 lets two
// cells through, and 104 is just enough for all four.
TEST(PeriodicCells, TheComponentBudgetStopsTheReader) {
    const auto cells = constant_cells(16, 1.0);
    pr::PhaseMixtureWork work;
    work.component_attempts = 40;
    work.reader_hull_calls = 30;
    const Reading spent = read(cells, {0.1, 0.3}, 100, work, {20, 10});
    ASSERT_FALSE(spent.result.has_value());
    EXPECT_EQ(spent.result.error(), PhaseMixtureFailure::ComponentBudgetExceeded);
    EXPECT_EQ(spent.reader.cell_evaluations, 10u); // no cell read

    // Two cells of room: the third cell reaches the limit.
    const Reading partly = read(cells, {0.1, 0.3}, 102, work, {20, 10});
    ASSERT_FALSE(partly.result.has_value());
    EXPECT_EQ(partly.result.error(), PhaseMixtureFailure::ComponentBudgetExceeded);
    EXPECT_EQ(partly.reader.cell_evaluations, 12u); // counted before the stop, kept

    // The fourth cell starts at a total of 103, still under 104, and brings it to exactly 104.
    // Ending on the limit is allowed; only starting another cell there is not.
    const Reading room = read(cells, {0.1, 0.3}, 104, work, {20, 10});
    ASSERT_TRUE(room.result.has_value() && room.result->has_value());
    EXPECT_EQ(room.reader.cell_evaluations, 14u);
}

} // namespace phase_reconstruction_lanes_test
