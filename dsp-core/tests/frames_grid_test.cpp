// Frame enclosures: which cells a phase interval touches, the split at one
// period boundary, the five-cell limit, the grid's fallback, and containment
// of the frame's exact values.
#include <dsp_core/frames/grid.hpp>

#include "enclosure_testing.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {
namespace frames_grid_test {

using dsp_core::Enclosure;
using dsp_core::Frame;
using dsp_core::FrameCell;
using dsp_core::FrameGrid;
namespace frames = dsp_core::frames;
using namespace dsp_core::testing;

// Cell k is the constant k + 1 plus a small ramp, so which cells joined a hull
// shows in its bounds.
std::vector<FrameCell> stair(std::size_t len) {
    // On cell k the value at local position t in [0, 1] is k + 1 + 0.25t, so the ranges of two
    // cells never overlap: cell 0 ends at 1.25 and cell 1 starts at 2.
    std::vector<FrameCell> cells(len);
    for (std::size_t k = 0; k < len; ++k) {
        cells[k].coefficients = {static_cast<double>(k + 1), 0.25, 0, 0, 0, 0, 0, 0};
    }
    return cells;
}

// Evaluates the frame at one phase in quad arithmetic, as the reference for the enclosures. The
// phase wraps to one period and is scaled to cells: with four cells, -0.2 becomes 0.8, then 3.2,
// which is cell 3 at t = 0.2. The frame must have at least one cell.
quad frame_value(const Frame& frame, quad phase) {
    const quad len = frame.cells.size();
    const quad local = (phase - floorq(phase)) * len;
    auto k = static_cast<std::size_t>(floorq(local));
    // A tiny negative phase such as -1e-40 wraps to a value that rounds to 1, which would index
    // one past the last cell. The clamp keeps the last cell and evaluates it at t = 1.
    k = std::min(k, frame.cells.size() - 1);
    const quad t = local - k;
    quad v = 0;
    // Horner's scheme from degree 7 down to the constant term.
    for (int j = 7; j >= 0; --j) {
        v = v * t + frame.cells[k].coefficients[static_cast<std::size_t>(j)];
    }
    return v;
}

TEST(Frames, CellsTouchedByAPhaseInterval) {
    const std::vector<FrameCell> four = stair(4);
    const Frame frame{four};
    struct Case {
        const char* name;
        double a;
        double b;
        double lowest;  // the hull's bounds lie within [lowest - 1e-12, highest + 1e-12]
        double highest; // and reach them
    };
    // The bounds follow from the stair: phases 0.3 to 0.6 are positions 1.2 to 2.4, so cell 1 at t
    // = 0.2 gives 2 + 0.05 and cell 2 at t = 0.4 gives 3 + 0.1. An end at exactly 1.0 also touches
    // the next period, whose cell 0 starts at 1.
    const Case cases[] = {
        {"inside cell 0", 0.1, 0.2, 1.1, 1.2},
        {"cells 1 and 2", 0.3, 0.6, 2.05, 3.1},
        {"up to the end of the period joins cell 0 at 0", 0.8, 1.0, 1.0, 4.25},
        {"split at 1: cell 3 and cell 0 of the next period", 0.9, 1.05, 1.0, 4.25},
        {"a later period", 5.3, 5.4, 2.05, 2.15},
        {"negative phases", -0.2, -0.1, 4.05, 4.15},
        {"four cells, short of the end", 0.0, 0.999, 1.0, 4.249},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Enclosure> e = frames::frame_enclosure(frame, c.a, c.b);
        // The optional is dereferenced below, so a refusal has to end the test here.
        ASSERT_TRUE(e.has_value());
        EXPECT_NEAR(e->lower, c.lowest, 1e-12);
        EXPECT_NEAR(e->upper, c.highest, 1e-12);
    }
}

TEST(Frames, RefusalsAndTheGridFallback) {
    const std::vector<FrameCell> four = stair(4);
    const std::vector<FrameCell> eight = stair(8);
    const std::vector<FrameCell> none;
    const Frame frames_of[] = {Frame{four}, Frame{eight}, Frame{none}};
    const FrameGrid grid{frames_of};
    struct Case {
        const char* name;
        std::size_t frame;
        double a;
        double b;
    };
    // With eight cells, phases 0.1 to 0.6 are positions 0.8 to 4.8 and touch cells 0 to 4, one
    // more than a query may span.
    const Case cases[] = {
        {"two period boundaries", 0, 0.5, 2.5},
        {"eight cells over [0, 0.7] span cells 0 to 5", 1, 0.0, 0.7},
        {"five cells of eight", 1, 0.1, 0.6},
        {"reversed across a boundary", 0, 1.5, 0.5},
        {"NaN", 0, qnan, 0.5},
        {"infinite", 0, 0.5, inf},
        {"a frame without cells", 2, 0.1, 0.2},
    };
    // The stair's values are all at least 1, so a result with a lower bound of -7 can only be the
    // fallback and not a hull.
    const Enclosure fallback{-7.0, 7.0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row checks both entry points: the frame query reports the refusal, and the grid
        // query turns the same refusal into the caller's fallback, bit for bit.
        EXPECT_FALSE(frames::frame_enclosure(grid.frames[c.frame], c.a, c.b).has_value());
        EXPECT_TRUE(same_bits(frames::grid_enclosure(grid, c.frame, c.a, c.b, fallback), fallback));
    }
    // Phase 0.49 is position 3.92, still inside cell 3.
    EXPECT_TRUE(frames::frame_enclosure(grid.frames[1], 0.0, 0.49).has_value())
        << "cells 0 to 3 of eight: the most one query may span";
    // The grid holds three frames, so index 3 is the first one outside. Unlike a refused phase
    // interval, a bad index stops the program instead of giving the fallback.
    EXPECT_DEATH((void)frames::grid_enclosure(grid, 3, 0.1, 0.2, fallback),
                 "a frame index lies within the grid");
}

TEST(Frames, NaNCoefficientsGiveTheWholeLine) {
    std::vector<FrameCell> cells = stair(2);
    cells[1].coefficients[3] = qnan;
    const Frame frame{cells};
    // With two cells, phases 0.6 to 0.7 are positions 1.2 to 1.4, so the query reads only cell 1,
    // the one with the NaN.
    EXPECT_TRUE(same_bits(*frames::frame_enclosure(frame, 0.6, 0.7), {-inf, inf}));
    EXPECT_TRUE(same_bits(frames::cell_polynomial(cells[1], {0.5, 0.5}), {-inf, inf}));
}

TEST(Frames, EnclosuresHoldTheFramesExactValues) {
    // The fixed seed repeats the same engine sequence on each run, so a failing trial can be
    // reproduced.
    std::mt19937_64 random(4035);
    std::uniform_real_distribution<double> coefficient(-2.0, 2.0);
    // Starting phases on both sides of zero exercise the wrapping of negative phases and intervals
    // that cross a period boundary.
    std::uniform_real_distribution<double> phase(-3.0, 3.0);
    std::uniform_real_distribution<double> width(0.0, 0.6);
    std::uniform_real_distribution<double> fraction(0.0, 1.0);
    std::vector<FrameCell> cells(5);
    for (FrameCell& cell : cells) {
        for (double& c : cell.coefficients) {
            c = coefficient(random);
        }
    }
    const Frame frame{cells};
    int present = 0;
    for (int trial = 0; trial < 400; ++trial) {
        const double a = phase(random);
        const double b = a + width(random);
        const std::optional<Enclosure> e = frames::frame_enclosure(frame, a, b);
        // A refusal is a permitted answer here; the count of present results is checked after the
        // loop.
        if (!e) {
            continue;
        }
        ++present;
        SCOPED_TRACE(std::to_string(a) + " .. " + std::to_string(b));
        for (int k = 0; k <= 6; ++k) {
            // The last sample is b itself, since the random fraction stays below 1. The others are
            // formed in quad, so they also fall between neighbouring binary64 values.
            const quad x =
                k == 6 ? static_cast<quad>(b) : a + (static_cast<quad>(b) - a) * fraction(random);
            EXPECT_TRUE(encloses(*e, frame_value(frame, x)));
        }
    }
    // Without this floor the test would pass even if every query were refused.
    EXPECT_GT(present, 100);
}

} // namespace frames_grid_test
} // namespace
