// The moment tree: node location, the re-expression primitives, queries over
// part of the output interval in both directions against exact moments, the
// refusals, and building a tree from cells.
#include <dsp_core/moments/moment_tree.hpp>

#include <dsp_core/enclosure/interval.hpp>

#include "enclosure_testing.hpp"
#include "moments_testing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
namespace moments_tree_test {

using dsp_core::Enclosure;
using dsp_core::FrameCell;
using dsp_core::MomentSet;
using dsp_core::MomentTree;
namespace moment_tree = dsp_core::moment_tree;
namespace interval = dsp_core::interval;
using namespace dsp_core::testing;
using Location = moment_tree::NodeLocation;

// Cells of a smooth table: the Taylor expansion of sin(2πu) + 0.3 cos(6πu) at
// each cell's start, to degree 7, in the cell-local coordinate.
std::vector<FrameCell> smooth_cells(std::size_t d) {
    std::vector<FrameCell> cells(d);
    for (std::size_t j = 0; j < d; ++j) {
        const double u0 = static_cast<double>(j) / static_cast<double>(d);
        const double h = 1.0 / static_cast<double>(d);
        double factorial = 1.0;
        for (int n = 0; n < 8; ++n) {
            if (n > 0) {
                factorial *= n;
            }
            const double w1 = 2 * M_PI;
            const double w3 = 6 * M_PI;
            // The n-th derivative of sin(wu) is w^n · sin(wu + nπ/2), and the cosine follows the
            // same pattern, so one formula serves all eight orders.
            const double d1 = std::pow(w1, n) * std::sin(w1 * u0 + n * M_PI / 2);
            const double d3 = 0.3 * std::pow(w3, n) * std::cos(w3 * u0 + n * M_PI / 2);
            // The factor h^n rescales the derivative to the local coordinate, which runs from 0 to
            // 1 across a cell of width h. With d = 64 and n = 2 the coefficient is the second
            // derivative divided by 2 · 64².
            cells[j].coefficients[static_cast<std::size_t>(n)] =
                (d1 + d3) * std::pow(h, n) / factorial;
        }
    }
    return cells;
}

// The exact moments of cells [first, first + count) traversed linearly from
// output fraction s to e, forward or backward.
std::array<quad, 8> run_moments(const std::vector<FrameCell>& cells, std::size_t first,
                                std::size_t count, quad s, quad e, bool backward) {
    std::array<quad, 8> out{};
    // A traversal of zero length has zero moments.
    if (e == s) {
        return out;
    }
    for (std::size_t j = 0; j < count; ++j) {
        // Backward traversal meets the last cell first: for 16 cells from cell 16, step 0 reads
        // cell 31 and step 15 reads cell 16.
        const FrameCell& cell = cells[first + (backward ? count - 1 - j : j)];
        // Each cell takes an equal share of the output range. Going from 0 to 1 over 4 cells, step
        // 1 covers 0.25 to 0.5.
        const quad from = s + (e - s) * j / count;
        const quad to = s + (e - s) * (j + 1) / count;
        // Cell-local position 0 → 1 forward, 1 → 0 backward.
        const std::array<quad, 8> piece =
            path_moments(cell, backward ? 1 : 0, backward ? 0 : 1, from, to);
        for (std::size_t k = 0; k < 8; ++k) {
            out[k] += piece[k];
        }
    }
    return out;
}

TEST(MomentTree, LocatesTheLargestAlignedNode) {
    MomentTree tree;
    tree.cells = 64;
    // 64 cells give 1 + 2 + 4 + 8 = 15 nodes, spanning 64, 32, 16 and 8 cells. The moments keep
    // their default values, since only positions are looked up here.
    tree.nodes.resize(15);
    struct Case {
        std::size_t offset;
        std::size_t length;
        Location expected;
    };
    // Nodes are numbered level by level from the root. At offset 16 with 40 cells wanted, the
    // largest aligned span is 16; that level starts at index 3, and 16 / 16 = 1 gives node 4.
    // Without a node, the second number counts the cells up to the next multiple of 8, the
    // requested length or the end, whichever comes first: offset 12 gives 4, offset 64 gives 0.
    const Case cases[] = {
        {16, 40, {4, 16}},
        {0, 64, {0, 64}},
        {0, 63, {1, 32}},
        {8, 100, {8, 8}},
        {48, 16, {6, 16}},
        {56, 8, {14, 8}},
        {32, 1000, {2, 32}},
        {16, 7, {std::nullopt, 7}},
        {12, 40, {std::nullopt, 4}},
        {64, 40, {std::nullopt, 0}},
        {72, 40, {std::nullopt, 0}},
        {3, 2, {std::nullopt, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + ", " + std::to_string(c.length));
        EXPECT_EQ(moment_tree::locate_node(tree, c.offset, c.length), c.expected);
    }
}

TEST(MomentTree, ReExpressionPrimitives) {
    const MomentSet m{
        {{1, 1}, {2, 2}, {-3, -3}, {0.5, 0.5}, {0, 0}, {4, 4}, {-1, -1}, {0.25, 0.25}}};
    // The trivial fractions return the input bit for bit, without the widening that ordinary
    // interval arithmetic would bring.
    EXPECT_TRUE(same_bits(*moment_tree::prefix_moments(m, {1, 1}), m)) << "prefix by 1";
    EXPECT_TRUE(same_bits(*moment_tree::suffix_moments(m, {0, 0}), m)) << "suffix from 0";

    // 1 + 2 - 3 + 0.5 + 0 + 4 - 1 + 0.25 = 3.75. A prefix of length 0 gathers this sum in moment 0
    // and leaves exact zeros elsewhere; a suffix starting at 1 gathers it in moment 7.
    const MomentSet collapsed = *moment_tree::prefix_moments(m, {0, 0});
    EXPECT_TRUE(encloses(collapsed[0], 3.75)) << "moment 0 becomes the sum of all eight";
    for (std::size_t k = 1; k < 8; ++k) {
        EXPECT_TRUE(same_bits(collapsed[k], {0, 0})) << k;
    }
    const MomentSet to_the_end = *moment_tree::suffix_moments(m, {1, 1});
    EXPECT_TRUE(encloses(to_the_end[7], 3.75));

    MomentSet broken = m;
    broken[3] = {qnan, 1};
    // Even the prefix by 1, which otherwise hands back its input unchanged, refuses a NaN bound.
    EXPECT_FALSE(moment_tree::prefix_moments(broken, {1, 1}).has_value());
    EXPECT_FALSE(moment_tree::finite_moments(broken).has_value());
    broken[3] = {max_finite, max_finite};
    EXPECT_FALSE(moment_tree::prefix_moments(broken, {0.5, 0.5}).has_value()) << "overflow";
    EXPECT_TRUE(same_bits(moment_tree::scale_moments(m, {0, 0}), MomentSet{}));
}

class MomentTreeQueries : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared, so cells must stay ahead of tree,
    // which is built from it.
    std::vector<FrameCell> cells = smooth_cells(64);
    MomentTree tree = *moment_tree::build(cells);
};

TEST_F(MomentTreeQueries, BuiltNodesEncloseTheirCellsMoments) {
    ASSERT_EQ(tree.cells, 64U);
    ASSERT_EQ(tree.nodes.size(), 15U);
    // The spans 64, 32, 16 and 8 with their aligned starts visit all 15 nodes once.
    for (std::size_t f = 64; f >= 8; f /= 2) {
        for (std::size_t a = 0; a < 64; a += f) {
            const std::size_t node = moment_tree::locate_node(tree, a, f).node.value();
            SCOPED_TRACE("node " + std::to_string(node));
            EXPECT_TRUE(encloses(tree.nodes[node], run_moments(cells, a, f, 0, 1, false)));
            // Enclosing alone would also hold for uselessly wide bounds, so the width of one
            // moment is limited too.
            EXPECT_LT(tree.nodes[node][3].upper - tree.nodes[node][3].lower, 1e-12);
        }
    }
}

TEST_F(MomentTreeQueries, QueriesEncloseTheExactMomentsOfTheTraversal) {
    struct Case {
        double start;
        double end;
    };
    // Both compositions: 1 - start >= end takes prefix then suffix, the
    // others suffix then prefix.
    const Case cases[] = {{0.2, 0.7},   {0.6, 0.9},  {0.0, 0.3},   {0.7, 1.0},
                          {0.45, 0.55}, {0.0, 1e-3}, {0.999, 1.0}, {0.1, 0.95}};
    // The nodes come from three levels: node 0 spans all 64 cells, node 4 the 16 cells from 16,
    // and node 11 the 8 cells from 32. The values of f and a below must match this numbering.
    for (const std::size_t node : {0U, 4U, 11U}) {
        const std::size_t f = node == 0 ? 64 : (node == 4 ? 16 : 8);
        const std::size_t a = node == 0 ? 0 : (node == 4 ? 16 : 32);
        for (const bool reversed : {false, true}) {
            for (const Case& c : cases) {
                SCOPED_TRACE("node " + std::to_string(node) + (reversed ? " backward " : " ") +
                             std::to_string(c.start) + " .. " + std::to_string(c.end));
                const std::optional<MomentSet> m = moment_tree::query(
                    tree, node, reversed, interval::point(c.start), interval::point(c.end));
                ASSERT_TRUE(m.has_value());
                EXPECT_TRUE(encloses(*m, run_moments(cells, a, f, c.start, c.end, reversed)));
            }
            // Fractions known only as intervals: the exact traversal between
            // any of their points is inside.
            const std::optional<MomentSet> wide =
                moment_tree::query(tree, node, reversed, {0.3, 0.3 + 1e-9}, {0.8 - 1e-9, 0.8});
            ASSERT_TRUE(wide.has_value());
            EXPECT_TRUE(encloses(*wide, run_moments(cells, a, f, 0.3, 0.8, reversed)));
        }
    }
}

TEST_F(MomentTreeQueries, WholeAndEmptyTraversals) {
    EXPECT_TRUE(same_bits(*moment_tree::query(tree, 4, false, {0, 0}, {1, 1}), tree.nodes[4]));
    MomentSet backward = tree.nodes[4];
    // Running backward replaces z by 1 - z, which turns Bernstein polynomial k into 7 - k. The
    // whole traversal backward is therefore the stored set in reverse order, bit for bit.
    std::reverse(backward.begin(), backward.end());
    EXPECT_TRUE(same_bits(*moment_tree::query(tree, 4, true, {0, 0}, {1, 1}), backward));
    EXPECT_TRUE(
        same_bits(*moment_tree::query(tree, 4, false, {0.5, 0.5}, {0.5, 0.5}), MomentSet{}));
}

TEST_F(MomentTreeQueries, Refusals) {
    struct Case {
        const char* name;
        Enclosure start;
        Enclosure end;
    };
    // One bad end is enough for a refusal, even when the rest of the interval lies within [0, 1].
    const Case cases[] = {
        {"end above 1", {0.2, 0.2}, {0.7, up(1.0)}}, {"start below 0", {-1e-300, 0.2}, {0.7, 0.7}},
        {"start above end", {0.7, 0.7}, {0.2, 0.2}}, {"end below 0", {0.0, 0.0}, {-0.5, 0.5}},
        {"a NaN bound", {0.2, qnan}, {0.7, 0.7}},    {"an infinite bound", {0.2, 0.2}, {0.7, inf}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(moment_tree::query(tree, 2, false, c.start, c.end).has_value());
    }
    // The tree has nodes 0 to 14. An index past them is a programming error and ends the program,
    // whereas bad fractions only give no value.
    EXPECT_DEATH((void)moment_tree::query(tree, 15, false, {0, 0}, {1, 1}),
                 "a moment tree node index lies within the tree");
}

TEST(MomentTreeBuild, RefusesWhatCannotBeATree) {
    // 4 cells are fewer than the smallest node spans, and 12 cannot be halved down to spans of 8.
    EXPECT_FALSE(moment_tree::build(smooth_cells(4)).has_value());
    EXPECT_FALSE(moment_tree::build(smooth_cells(12)).has_value());
    EXPECT_FALSE(moment_tree::build({}).has_value());
    std::vector<FrameCell> broken = smooth_cells(16);
    // A single NaN in one of the 16 cells is enough to refuse the whole tree.
    broken[9].coefficients[2] = qnan;
    EXPECT_FALSE(moment_tree::build(broken).has_value());
    // Eight cells are the smallest tree, with the root as its only node.
    const std::optional<MomentTree> smallest = moment_tree::build(smooth_cells(8));
    ASSERT_TRUE(smallest.has_value());
    EXPECT_EQ(smallest->nodes.size(), 1U);
}

} // namespace moments_tree_test
} // namespace
