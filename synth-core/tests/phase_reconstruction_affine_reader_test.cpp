// The affine reader: its walk over the cells (pieces, boundaries, moment
// blocks forward and backward, fallbacks), its exhaustion failures, and its
// moments against a 113-bit quadrature of the same tables.
#include <synth_core/synth/phase_reconstruction/affine_reader.hpp>

#include "phase_reconstruction_testing.hpp"
#include "validated_reference.hpp"

#include <base_core/testing/allocation_counter.hpp>
#include <dsp_core/enclosure/interval.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace phase_reconstruction_affine_reader_test {

using phase_reconstruction_testing::same_bits;
using validated_reference::contains;
using validated_reference::Wide;
namespace pr = synth_core::phase_reconstruction;
namespace interval = dsp_core::interval;
using dsp_core::Enclosure;
using dsp_core::FrameCell;
using pr::AffineReaderComponent;
using pr::PhaseMixtureWork;
using Components = std::array<std::optional<AffineReaderComponent>, pr::reader_components>;

// Fills tables with random cells, has the reader walk the segment s0 + s1 τ, τ from 0 to 1, over
// weighted components, and checks the result. Table supplies a component, Reader::read runs it,
// and reference_moments computes the same eight lanes independently, so a lane can be tested for
// containing its true value. How the walk was done shows in the counters of work, which go on from
// their earlier values, so a test that counts a second read clears them first.
constexpr Enclosure zero{0.0, 0.0};
const bool vector_available = dsp_core::cpu::features().avx2;

// A component with its table, tree and weighted-cell data.
struct Table {
    std::vector<FrameCell> cells;
    dsp_core::MomentTree tree;
    pr::WeightedCellData weighted;

    // A smooth periodic table: cell k is the degree-7 Taylor polynomial of a
    // few harmonics about its start (continuity does not matter here).
    Table(std::size_t n, std::mt19937_64& rng) : cells(n) {
        // For 0 <= u <= 1 the sum of |c_k| bounds |f| and the sum of k |c_k| bounds |f'|; the
        // largest of each over the cells holds for the whole table.
        double value = 0.0;
        double slope = 0.0;
        for (FrameCell& cell : cells) {
            for (double& c : cell.coefficients) {
                c = validated_reference::uniform(rng, -1.0, 1.0) * 0.3;
            }
        }
        for (const FrameCell& cell : cells) {
            double v = 0.0;
            double s = 0.0;
            for (std::size_t k = 0; k < 8; ++k) {
                v += std::abs(cell.coefficients[k]);
                s += static_cast<double>(k) * std::abs(cell.coefficients[k]);
            }
            value = std::max(value, v);
            slope = std::max(slope, s);
        }
        // The sums above are rounded, so a margin of one part in a million keeps both figures
        // upper bounds.
        weighted = {value * 1.000001, slope * 1.000001};
        // Built last, from the finished cells: a coefficient changed later would leave the tree
        // and the bounds describing another table.
        tree = *dsp_core::moment_tree::build(cells);
    }

    // A null tree or null weighted data lets a test withhold one means of acceleration. The result
    // points into this Table, which must outlive it.
    AffineReaderComponent component(Enclosure weight, bool with_tree = true,
                                    bool with_weighted = true) const {
        return {cells, with_tree ? &tree : nullptr, with_weighted ? &weighted : nullptr, weight};
    }
};

// The 113-bit lane moments of Σ w_c f_c(s0 + s1 τ), split at every cell edge
// the phase crosses and integrated piece by piece with a rule exact for the
// degree-14 integrand.
std::array<Wide, 8> reference_moments(const std::vector<std::pair<const Table*, Wide>>& parts,
                                      double s0, double s1) {
    // Ten Gauss nodes are exact to degree 19, above the 7 + 7 of a cell polynomial times a
    // Bernstein polynomial.
    static const validated_reference::GaussRule rule = validated_reference::gauss_rule(10);
    std::array<Wide, 8> out{};
    for (const auto& [table, weight] : parts) {
        const auto n = static_cast<Wide>(table->cells.size());
        // Start and advance in cells: with 64 cells, s0 = 5.5/64 and s1 = 30/64 give a = 5.5 and b
        // = 30.
        const Wide a = Wide(s0) * n;
        const Wide b = Wide(s1) * n;
        std::vector<Wide> cuts{0, 1};
        if (b != 0) {
            const Wide lo = a < a + b ? a : a + b;
            const Wide hi = a < a + b ? a + b : a;
            // Only edges strictly inside the segment count: from 5.5 to 35.5 these are 6 to 35, so
            // 30 cuts and 31 pieces.
            for (Wide edge = floorq(lo) + 1; edge < hi; edge += 1) {
                cuts.push_back((edge - a) / b);
            }
        }
        // The list starts as 0, 1, and a falling phase adds its cuts in decreasing order, so
        // pairing neighbours needs the sort.
        std::sort(cuts.begin(), cuts.end());
        for (std::size_t p = 0; p + 1 < cuts.size(); ++p) {
            const Wide t0 = cuts[p];
            const Wide t1 = cuts[p + 1];
            // The middle of a piece picks its cell, because an end can lie on an edge, where the
            // floor may name the neighbour.
            const Wide mid = a + b * (t0 + t1) / 2;
            const Wide cell_position = floorq(mid);
            const auto size = static_cast<long long>(table->cells.size());
            // A C++ remainder keeps the sign of the dividend: position -1 in 16 cells gives -1,
            // then 15.
            const long long index = ((static_cast<long long>(cell_position) % size) + size) % size;
            const FrameCell& cell = table->cells[static_cast<std::size_t>(index)];
            for (std::size_t k = 0; k < rule.nodes.size(); ++k) {
                const Wide t = t0 + (t1 - t0) * rule.nodes[k];
                // The unwrapped position is subtracted because a is unwrapped too; with index, u
                // would leave [0, 1] after a wrap.
                const Wide u = a + b * t - cell_position;
                Wide f = 0;
                for (std::size_t m = 8; m-- > 0;) {
                    f = f * u + cell.coefficients[m];
                }
                for (unsigned j = 0; j < 8; ++j) {
                    out[j] += weight * (t1 - t0) * rule.weights[k] *
                              validated_reference::bernstein(j, t) * f;
                }
            }
        }
    }
    return out;
}

struct Reader : testing::Test {
    // The fixed seed repeats the same tables in every run, and each test's new fixture starts with
    // the rows not yet built and the counters at zero.
    std::mt19937_64 rng{0x113};
    pr::GaussRowsCell rows;
    PhaseMixtureWork work;

    pr::ReaderOutcome read(const Components& components, double s0, double s1, bool accelerate,
                           bool vector = false) {
        return pr::affine_reader::read_moments(rows, components, s0, s1, 5, vector, work,
                                               accelerate);
    }
};

TEST_F(Reader, AZeroAdvanceIsOnePiece) {
    const Table table(16, rng);
    const pr::ReaderOutcome outcome = read({table.component({1.0, 1.0})}, 0.3, 0.0, true);
    ASSERT_TRUE(outcome.ready());
    // On 16 cells the phase stays at 4.8, inside cell 4, so there is no edge to cross.
    EXPECT_EQ(work.reader_cell_pieces, 1u);
    EXPECT_EQ(work.reader_cell_boundaries, 0u);
    const std::array<Wide, 8> exact = reference_moments({{&table, 1}}, 0.3, 0.0);
    for (std::size_t j = 0; j < 8; ++j) {
        EXPECT_TRUE(contains(outcome.ready()->lanes[j], exact[j])) << j;
    }
}

TEST_F(Reader, ZeroWeightsAreSkipped) {
    const Table table(16, rng);
    // An empty slot and either sign of zero must leave no trace: the lanes are compared by bits,
    // so a -0.0 would show, and no counter may move.
    const pr::ReaderOutcome outcome =
        read({table.component(zero), std::nullopt, table.component({-0.0, 0.0})}, 0.1, 0.5, true);
    ASSERT_TRUE(outcome.ready());
    for (const Enclosure& lane : outcome.ready()->lanes) {
        EXPECT_TRUE(same_bits(lane, zero));
    }
    EXPECT_EQ(work, PhaseMixtureWork{});
}

TEST_F(Reader, CellsWithoutBlocksArePiecesAndBoundaries) {
    const Table table(64, rng);
    // From cell 3.5 up by 12.25 cells: cells 3 … 15, 13 of them.
    const pr::ReaderOutcome outcome =
        read({table.component({0.5, 0.5}, false)}, 3.5 / 64, 12.25 / 64, true);
    ASSERT_TRUE(outcome.ready());
    EXPECT_EQ(work.reader_cell_pieces, 13u);
    EXPECT_EQ(work.reader_cell_boundaries, 12u);
    EXPECT_EQ(work.reader_moment_blocks, 0u);
}

TEST_F(Reader, ForwardBlocksFromTheMomentTree) {
    const Table table(64, rng);
    // From cell 5.5 up by 30 cells: cells 5 … 35. Cells 5, 6 and 7 alone
    // (the first, then two off the grid), the block 8 … 15 (16 is not
    // aligned at 8), the block 16 … 31, and 32 … 35 alone (fewer than eight
    // cells after them).
    const pr::ReaderOutcome outcome =
        read({table.component({1.0, 1.0})}, 5.5 / 64, 30.0 / 64, true);
    ASSERT_TRUE(outcome.ready());
    EXPECT_EQ(work.reader_moment_blocks, 2u);
    EXPECT_EQ(work.reader_moment_cells, 24u);
    EXPECT_EQ(work.reader_moment_fallbacks, 0u);
    EXPECT_EQ(work.reader_cell_pieces, 7u);
    // Seven single cells and two blocks make nine stretches with eight boundaries between them;
    // edges inside a block are not counted.
    EXPECT_EQ(work.reader_cell_boundaries, 8u);
    const std::array<Wide, 8> exact = reference_moments({{&table, 1}}, 5.5 / 64, 30.0 / 64);
    for (std::size_t j = 0; j < 8; ++j) {
        EXPECT_TRUE(contains(outcome.ready()->lanes[j], exact[j])) << j;
    }
}

TEST_F(Reader, BackwardBlocksEndAtTheCellAndAreAligned) {
    const Table table(64, rng);
    // From cell 63.5 down by 23 cells: cells 63 … 40. The first cell whose
    // index plus one has three trailing zero bits with eight cells still to
    // go is 55: the block 48 … 55.
    const pr::ReaderOutcome outcome =
        read({table.component({1.0, 1.0})}, 63.5 / 64, -23.0 / 64, true);
    ASSERT_TRUE(outcome.ready());
    EXPECT_EQ(work.reader_moment_blocks, 1u);
    EXPECT_EQ(work.reader_moment_cells, 8u);
    // Cells 63 to 56 and 47 to 40 are read alone. Cell 47 is aligned too, but only seven cells
    // follow it.
    EXPECT_EQ(work.reader_cell_pieces, 24u - 8u);
    const std::array<Wide, 8> exact = reference_moments({{&table, 1}}, 63.5 / 64, -23.0 / 64);
    for (std::size_t j = 0; j < 8; ++j) {
        EXPECT_TRUE(contains(outcome.ready()->lanes[j], exact[j])) << j;
    }
    // From cell 62.5 down by 12 cells no cell qualifies: no block at all.
    work = {};
    ASSERT_TRUE(read({table.component({1.0, 1.0})}, 62.5 / 64, -12.0 / 64, true).ready());
    // Cell 55 is aligned here as well, but the walk ends at 50.5, only five cells further on.
    EXPECT_EQ(work.reader_moment_blocks, 0u);
    EXPECT_EQ(work.reader_cell_pieces, 13u);
}

TEST_F(Reader, AFailedQueryKeepsItsCountsAndReadsTheCellAlone) {
    Table table(64, rng);
    // Unbounded moments in every node make the queries fail while the cells stay usable, so the
    // walk can still finish.
    for (dsp_core::MomentSet& node : table.tree.nodes) {
        node.fill(interval::whole_line());
    }
    const pr::ReaderOutcome outcome =
        read({table.component({1.0, 1.0})}, 5.5 / 64, 30.0 / 64, true);
    ASSERT_TRUE(outcome.ready());
    // The number of attempts is left open; each one must be recorded and given up, so that all 31
    // cells from 5 to 35 are read singly.
    EXPECT_GE(work.reader_moment_blocks, 1u);
    EXPECT_EQ(work.reader_moment_fallbacks, work.reader_moment_blocks);
    EXPECT_EQ(work.reader_moment_cells, 0u);
    EXPECT_EQ(work.reader_cell_pieces, 31u);
    // Each fallback counted its block's boundary and the cell's own.
    EXPECT_EQ(work.reader_cell_boundaries, 30u + work.reader_moment_blocks);
}

TEST_F(Reader, WithoutAccelerationNoTreeAndNoWeightedCells) {
    const Table table(64, rng);
    // With acceleration off, the tree and the weighted data are present but must change neither
    // the outcome nor the counts.
    const pr::ReaderOutcome with = read({table.component({0.75, 0.75})}, 0.02, 0.6, false);
    PhaseMixtureWork first = work;
    work = {};
    const pr::ReaderOutcome bare =
        read({table.component({0.75, 0.75}, false, false)}, 0.02, 0.6, false);
    ASSERT_TRUE(with.ready() && bare.ready());
    EXPECT_EQ(with, bare);
    EXPECT_EQ(first, work);
    EXPECT_EQ(first.reader_moment_blocks, 0u);
}

TEST_F(Reader, AComponentWithoutAWalkDeclines) {
    const Table table(16, rng);
    std::vector<FrameCell> twelve(12);
    const Components odd{AffineReaderComponent{twelve, nullptr, nullptr, {1.0, 1.0}}};
    // Declining is a separate outcome from failing. The causes here are a table of 12 cells, an
    // advance of 9 × 16 cells and a start below 0.
    EXPECT_TRUE(read(odd, 0.1, 0.1, true).declined());
    EXPECT_TRUE(read({table.component({1.0, 1.0})}, 0.1, 9.0, true).declined()); // 144 cells
    EXPECT_TRUE(read({table.component({1.0, 1.0})}, -0.1, 0.1, true).declined());
}

TEST_F(Reader, ACounterAtItsMaximumFailsTheRead) {
    const Table table(16, rng);
    struct Case {
        const char* name;
        std::uint32_t PhaseMixtureWork::*counter;
    };
    const Case cases[] = {{"pieces", &PhaseMixtureWork::reader_cell_pieces},
                          {"boundaries", &PhaseMixtureWork::reader_cell_boundaries}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        work = {};
        // One more step would wrap the 32-bit counter to 0. The segment runs from 1.6 to 4.8
        // cells, four pieces and three boundaries, so it reaches either counter.
        work.*c.counter = std::numeric_limits<std::uint32_t>::max();
        const pr::ReaderOutcome outcome = read({table.component({1.0, 1.0})}, 0.1, 0.2, true);
        ASSERT_TRUE(outcome.failed());
        EXPECT_EQ(outcome.failed()->failure, pr::PhaseMixtureFailure::WorkBudgetExceeded);
        EXPECT_EQ(outcome.failed()->interval_index, 5u);
        EXPECT_EQ(outcome.failed()->begin, 0.0);
        EXPECT_EQ(outcome.failed()->end, 1.0);
        EXPECT_EQ(outcome.failed()->work, work);
    }
    // The four cells walked above are too few for a block, so this case takes the longer segment
    // from 5.5 to 35.5.
    const Table wide(64, rng);
    work = {};
    work.reader_moment_blocks = std::numeric_limits<std::uint32_t>::max();
    EXPECT_TRUE(read({wide.component({1.0, 1.0})}, 5.5 / 64, 30.0 / 64, true).failed());
}

TEST_F(Reader, GaussRowsAreBuiltOnceOnFirstNeed) {
    const Table table(16, rng);
    ASSERT_TRUE(read({table.component({1.0, 1.0})}, 0.1, 0.2, true).ready());
    EXPECT_FALSE(rows.ready); // the quadrature cells served every piece
    // The same table and segment without acceleration: now the pieces need the Gauss rows, and
    // this read builds them.
    ASSERT_TRUE(read({table.component({1.0, 1.0})}, 0.1, 0.2, false).ready());
    EXPECT_TRUE(rows.ready);
    const dsp_core::GaussRows built = dsp_core::affine_moments::build_gauss_rows();
    EXPECT_EQ(&pr::MixtureTables::init_cell_a(rows), &rows.rows);
    EXPECT_EQ(rows.rows.nodes, built.nodes);
}

TEST(PhaseInterval, CellCoordinatesOfAWalk) {
    const pr::CellWalk walk{5.5, 3.0, 5, 1, 4};
    const std::optional<Enclosure> start = pr::PhaseInterval::create(walk, zero, 5);
    ASSERT_TRUE(start);
    EXPECT_TRUE(contains(*start, Wide(0.5)));
    // 5.5 + 3 × 0.5 = 7: the top of cell 6, clamped into [0, 1].
    const std::optional<Enclosure> later = pr::PhaseInterval::create(walk, {0.5, 0.5}, 6);
    ASSERT_TRUE(later);
    EXPECT_TRUE(contains(*later, Wide(1.0)));
    EXPECT_EQ(later->upper, 1.0);
    // A walk standing at 0 gives exactly zero, with no rounding margin added.
    EXPECT_TRUE(same_bits(*pr::PhaseInterval::create({0.0, 0.0, 0, 1, 1}, zero, 0), zero));
    EXPECT_FALSE(pr::PhaseInterval::create(walk, interval::whole_line(), 5));
}

// Random tables, segments and weights, every mode: the lanes hold the
// 113-bit moments, and the packed kernels give the portable bits.
TEST_F(Reader, RandomReadsEncloseTheQuadratureOfTheirTables) {
    for (int trial = 0; trial < 120; ++trial) {
        SCOPED_TRACE(trial);
        const std::size_t sizes[] = {8, 16, 64, 256};
        const Table first(sizes[trial % 4], rng);
        const Table second(sizes[(trial / 4) % 4], rng);
        const double s0 = validated_reference::uniform(rng, 0.0, 1.0);
        // Dividing by the larger size keeps the walk within 100 cells of either table. With 8 and
        // 256 cells reach is 0.390625, about 3 cells of the smaller.
        const double reach =
            100.0 / static_cast<double>(std::max(first.cells.size(), second.cells.size()));
        const double s1 = trial % 9 == 0 ? 0.0 : validated_reference::uniform(rng, -reach, reach);
        const double w1 = validated_reference::uniform(rng, -1.0, 1.0);
        const double w2 = validated_reference::uniform(rng, -1.0, 1.0);
        const bool accelerate = (trial & 1) != 0;
        // The empty middle slot checks that a component after a gap is still read.
        const Components components{first.component({w1, w1}), std::nullopt,
                                    second.component({w2, w2})};
        work = {};
        const pr::ReaderOutcome portable = read(components, s0, s1, accelerate, false);
        ASSERT_TRUE(portable.ready());
        const std::array<Wide, 8> exact = reference_moments({{&first, w1}, {&second, w2}}, s0, s1);
        for (std::size_t j = 0; j < 8; ++j) {
            ASSERT_TRUE(contains(portable.ready()->lanes[j], exact[j])) << "lane " << j;
            // Containment alone would also accept an unbounded interval, so the width is limited
            // too.
            ASSERT_LT(portable.ready()->lanes[j].upper - portable.ready()->lanes[j].lower, 1e-9);
        }
        if (vector_available) {
            EXPECT_EQ(read(components, s0, s1, accelerate, true), portable);
        }
    }
}

TEST_F(Reader, ReadsNeverAllocate) {
    // Table and components are made before the count starts, since filling the table's vector
    // allocates.
    const Table table(256, rng);
    const Components components{table.component({1.0, 1.0})};
    const auto allocations = base_core::testing::allocations_in([&] {
        EXPECT_TRUE(read(components, 0.3, 0.2, true).ready());
        // This is the fixture's first read without acceleration, so building the Gauss rows falls
        // inside the count as well.
        EXPECT_TRUE(read(components, 0.3, -0.2, false).ready());
    });
    EXPECT_EQ(allocations, 0u);
}

} // namespace phase_reconstruction_affine_reader_test
