// The affine reader's walk over the cells of each weighted component.
#include <synth_core/synth/phase_reconstruction/affine_reader.hpp>

#include "synth/phase_reconstruction/enclosure_constants.hpp"

#include "synth/phase_reconstruction/work_growth.hpp"

#include <dsp_core/enclosure/interval.hpp>
#include <dsp_core/moments/quadrature.hpp>

#include <algorithm>
#include <bit>
#include <limits>

namespace synth_core::phase_reconstruction {

namespace {

using work::grow;

namespace interval = dsp_core::interval;
using dsp_core::Enclosure;
using dsp_core::MomentSet;

using phase_reconstruction::enclosure_constants::zero;
// The fewest cells, the walk's last one not counted, that must still lie ahead before a block is
// looked for; shorter runs are read cell by cell.
constexpr std::uint64_t smallest_block = 8;
// The base-two logarithm of smallest_block, so the two have to change together.
constexpr std::uint64_t smallest_backward_exponent = 3; // blocks of 8 cells or more

// The local time at which the walk's phase reaches cell coordinate p:
// ([p] - A) / B clamped into [0, 1], the subtraction skipped for an exactly
// zero A and an exactly zero difference kept exact.
Enclosure boundary_time(Enclosure a, Enclosure b, std::int64_t p) noexcept {
    const auto position = static_cast<double>(p);
    const Enclosure difference = interval::is_exact_zero(a)
                                     ? Enclosure{position, position}
                                     : interval::sub({position, position}, a);
    if (interval::is_exact_zero(difference)) {
        return zero;
    }
    // The phase is A + B t: with A = 5.25, B = 2 and p = 6 the time is 0.75 / 2 = 0.375. Outward
    // rounding can carry a bound past 0 or 1, hence the clamp.
    return interval::clamp(interval::div(difference, b), 0.0, 1.0);
}

// acc ⊕= w ⊗ M lane by lane, kept only when all sixteen bounds are finite.
bool add_weighted(LaneEnclosures& acc, Enclosure w, const MomentSet& m) noexcept {
    // The sum is built aside so that a refusal leaves acc untouched. read_moments relies on this
    // when it reads the cells of a refused block singly into the same accumulator.
    LaneEnclosures sum;
    for (std::size_t j = 0; j < lane_count; ++j) {
        sum.lanes[j] = interval::add_exact_zero(acc.lanes[j], interval::mul_exact_zero(w, m[j]));
        if (!interval::has_finite_bounds(sum.lanes[j])) {
            return false;
        }
    }
    acc = sum;
    return true;
}

// node is what the moment tree is queried with, cells is how far the walk advances once the query
// succeeds.
struct Block {
    std::size_t node = 0;
    std::uint64_t cells = 0;
};

// The aligned run the walk may take at cell N, r cells before its end.
std::optional<Block> find_block(const dsp_core::MomentTree& tree, std::uint64_t n,
                                std::uint64_t cell, std::uint64_t remaining,
                                bool forward) noexcept {
    if (forward) {
        // Bounding the run by n - cell keeps it from crossing the table's end, where the cell
        // number wraps to 0; bounding it by remaining leaves the walk's last cell out.
        const dsp_core::moment_tree::NodeLocation found =
            dsp_core::moment_tree::locate_node(tree, cell, std::min(n - cell, remaining));
        if (!found.node) {
            return std::nullopt;
        }
        return Block{*found.node, found.count};
    }
    // Going backward, cell is the highest of the run, so the run ends at above. Its length is the
    // largest power of two that divides above and exceeds neither above nor remaining. Cell 23
    // with 20 remaining gives above = 24, exponent min(3, 4) = 3 and cells 16 to 23; cell 22 gives
    // the odd 23, exponent 0 and no block.
    const std::uint64_t above = cell + 1;
    const auto exponent = std::min<std::uint64_t>(std::countr_zero(above),
                                                  std::bit_width(std::min(above, remaining)) - 1);
    if (exponent < smallest_backward_exponent) {
        return std::nullopt;
    }
    const std::uint64_t length = std::uint64_t{1} << exponent;
    const dsp_core::moment_tree::NodeLocation found =
        dsp_core::moment_tree::locate_node(tree, above - length, length);
    // A node covering less than the requested length would start at the low end and stop short of
    // the cell where the walk stands.
    if (!found.node || found.count != length) {
        return std::nullopt;
    }
    return Block{*found.node, length};
}

} // namespace

// Builds the rows on the first request and returns the same ones afterwards. read_moments asks
// only when the weighted moments gave no result, so a walk they serve entirely never pays for the
// build.
const dsp_core::GaussRows& MixtureTables::init_cell_a(GaussRowsCell& cell) noexcept {
    if (!cell.ready) {
        cell.rows = dsp_core::affine_moments::build_gauss_rows();
        cell.ready = true;
    }
    return cell.rows;
}

// Turns a local time into the coordinate inside one cell, x0 + x1 tau - position, where position
// is the cell number before wrapping. With x0 = 5.25, x1 = 2, tau = 0.5 and position 6 this is
// 6.25 - 6 = 0.25.
std::optional<Enclosure> PhaseInterval::create(const CellWalk& walk, Enclosure tau,
                                               std::int64_t position) noexcept {
    Enclosure x = interval::add_exact_zero(interval::point(walk.x0),
                                           interval::mul_exact_zero(interval::point(walk.x1), tau));
    // Subtracting 0 would change nothing but could cost an outward rounding step.
    if (position != 0) {
        const auto l = static_cast<double>(position);
        x = interval::sub(x, {l, l});
    }
    // Checked before the clamp, which could otherwise turn an infinite bound into 0 or 1 and hide
    // it.
    if (!interval::has_finite_bounds(x)) {
        return std::nullopt;
    }
    return interval::clamp(x, 0.0, 1.0);
}

// Cuts the local time [0, 1] at the cell edges and sums weight times moments over the pieces.
// previous is the end of the last accepted piece and the start of the next, h the number of cells
// done; both move only after a piece has been added. Declining drops the partial sums, but the
// counters already raised in work stay raised.
ReaderOutcome affine_reader::read_moments(
    GaussRowsCell& rows,
    const std::array<std::optional<AffineReaderComponent>, reader_components>& components,
    double s0, double s1, std::uint64_t interval_index, bool vector, PhaseMixtureWork& work,
    bool accelerate) noexcept {
    // A lambda, not a ready-made value like declined, because the error must carry the counters as
    // they stand when it is raised.
    const auto exhausted = [&] {
        return ReaderOutcome{PhaseMixtureIntegrationError{PhaseMixtureFailure::WorkBudgetExceeded,
                                                          interval_index, 0.0, 1.0, work}};
    };
    const ReaderOutcome declined{ReaderOutcome::Declined{}};
    LaneEnclosures acc;
    for (const std::optional<AffineReaderComponent>& slot : components) {
        if (!slot || interval::is_exact_zero(slot->weight)) {
            continue;
        }
        const AffineReaderComponent& component = *slot;
        const std::uint64_t n = component.cells.size();
        const std::optional<CellWalk> walk = TableWalk::cells(s0, s1, n);
        if (!walk) {
            return declined;
        }
        const Enclosure a = interval::point(walk->x0);
        const Enclosure b = interval::point(walk->x1);
        const bool forward = walk->direction > 0;
        const auto size = static_cast<std::int64_t>(n);
        Enclosure previous = zero;
        std::uint64_t h = 0;
        while (h < walk->count) {
            const std::int64_t position =
                walk->first + static_cast<std::int64_t>(h) * walk->direction;
            // position may be negative or run past the table, and % keeps the sign of its left
            // operand, so the size is added before the second %: position -1 with 2048 cells gives
            // 2047.
            const auto cell = static_cast<std::uint64_t>(((position % size) + size) % size);
            const std::uint64_t remaining = walk->count - 1 - h;
            // The first and the last cell stay out of blocks, since the walk may start or end
            // part-way through them.
            if (accelerate && component.tree != nullptr && h >= 1 && remaining >= smallest_block) {
                if (const std::optional<Block> block =
                        find_block(*component.tree, n, cell, remaining, forward)) {
                    if (!grow(work.reader_cell_boundaries)) {
                        return exhausted();
                    }
                    const auto run = static_cast<std::int64_t>(block->cells);
                    // The run's far edge in walk direction. Backward from position 23, a run of 8
                    // covers 23 down to 16 and ends at the lower edge 23 - 8 + 1 = 16.
                    const Enclosure next =
                        boundary_time(a, b, forward ? position + run : position - run + 1);
                    if (!interval::has_finite_bounds(next)) {
                        return declined;
                    }
                    if (!grow(work.reader_moment_blocks)) {
                        return exhausted();
                    }
                    const std::optional<MomentSet> moments = dsp_core::moment_tree::query(
                        *component.tree, block->node, !forward, previous, next);
                    if (moments) {
                        if (!grow(work.reader_moment_cells,
                                  static_cast<std::uint32_t>(block->cells))) {
                            return exhausted();
                        }
                        if (add_weighted(acc, component.weight, *moments)) {
                            previous = next;
                            h += block->cells;
                            continue;
                        }
                    }
                    // previous and h have not moved, so the code below reads the current cell
                    // alone, and a block may be tried again from the next one.
                    if (!grow(work.reader_moment_fallbacks)) {
                        return exhausted();
                    }
                }
            }
            // The last piece ends at exactly 1. A walk of a single cell therefore never divides by
            // b, which may be zero when the phase stands still.
            Enclosure next{1.0, 1.0};
            if (h + 1 != walk->count) {
                if (!grow(work.reader_cell_boundaries)) {
                    return exhausted();
                }
                // A backward walk leaves the cell through its lower edge, which is position
                // itself.
                next = boundary_time(a, b, forward ? position + 1 : position);
                if (!interval::has_finite_bounds(next)) {
                    return declined;
                }
            }
            const std::optional<Enclosure> x0 = PhaseInterval::create(*walk, previous, position);
            const std::optional<Enclosure> x1 = PhaseInterval::create(*walk, next, position);
            if (!x0 || !x1) {
                return declined;
            }
            if (!grow(work.reader_cell_pieces)) {
                return exhausted();
            }
            const dsp_core::FrameCell& table_cell = component.cells[cell];
            std::optional<MomentSet> moments;
            if (accelerate && component.weighted != nullptr) {
                moments = dsp_core::affine_moments::weighted_cell_moments(
                    table_cell, component.weighted->value_scale, component.weighted->slope_scale,
                    *x0, *x1, previous, next);
            }
            if (!moments) {
                moments = dsp_core::affine_moments::cell(
                    MixtureTables::init_cell_a(rows), table_cell, vector, *x0, *x1, previous, next);
            }
            // Unlike a refused block, a refused cell has no finer reading to fall back on, so the
            // whole reader declines.
            if (!moments || !add_weighted(acc, component.weight, *moments)) {
                return declined;
            }
            previous = next;
            h += 1;
        }
    }
    return ReaderOutcome{acc};
}

} // namespace synth_core::phase_reconstruction
