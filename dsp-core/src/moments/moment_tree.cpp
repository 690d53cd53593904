// The moment tree: building it from cells, locating aligned runs and querying
// a run over part of the output interval.
#include <dsp_core/moments/moment_tree.hpp>

#include <dsp_core/enclosure/interval.hpp>
#include <dsp_core/moments/affine_moments.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <bit>

namespace dsp_core::moment_tree {

namespace {

using interval::is_exact_one;

using interval::point;

// The tree is stored by level from the root, and the level of a given span starts at cells / span
// - 1. With 32 cells, span 8 and offset 16 the index is 4 + 2 - 1 = 5. The span must be a power of
// two, since the shift comes from its trailing zeros.
std::size_t node_index(const MomentTree& tree, std::size_t offset, std::size_t span) noexcept {
    const std::size_t shift = static_cast<std::size_t>(std::countr_zero(span));
    const std::size_t index = (tree.cells >> shift) + (offset >> shift) - 1;
    LUTMORA_INVARIANT(index < tree.nodes.size(), "a moment tree node index lies within the tree");
    return index;
}

std::optional<MomentSet> add_sets(const MomentSet& a, const MomentSet& b) noexcept {
    MomentSet sum;
    for (std::size_t k = 0; k < sum.size(); ++k) {
        sum[k] = interval::add_exact_zero(a[k], b[k]);
    }
    return finite_moments(sum);
}

// The composition of step 7 or 8: [start, end] by a prefix then a suffix, or
// by a suffix then a prefix.
std::optional<MomentSet> compress(const MomentSet& m, Enclosure start, Enclosure end,
                                  Enclosure width) noexcept {
    const bool start_zero = interval::is_exact_zero(start);
    const Enclosure rest = start_zero ? Enclosure{1.0, 1.0}
                                      : interval::clamp(interval::sub({1.0, 1.0}, start), 0.0, 1.0);
    const double k = end.lower;
    // Two orders reach the same interval, and the larger divisor is preferred, 1 - start here or
    // end below. For [0.25, 0.5] the rest is 0.75, tau is 1/3, and 0.25 + 0.75/3 = 0.5. For [0.5,
    // 0.75] the rest is smaller than the end, so sigma = 2/3 is used.
    if (!is_exact_one(start) && rest.lower > 0.0 && (rest.lower >= k || k <= 0.0)) {
        const Enclosure tau = interval::clamp(interval::div(width, rest), 0.0, 1.0);
        const std::optional<MomentSet> r = prefix_moments(m, tau);
        return r ? suffix_moments(*r, start) : std::nullopt;
    }
    // Neither divisor is usable here, so there is no answer.
    if (k <= 0.0) {
        return std::nullopt;
    }
    const Enclosure sigma = interval::clamp(interval::div(start, end), 0.0, 1.0);
    const std::optional<MomentSet> r = suffix_moments(m, sigma);
    return r ? prefix_moments(*r, end) : std::nullopt;
}

} // namespace

// Finds the largest stored run that starts at offset and fits both the length and the cells left.
// With 64 cells, offset 16 and length 40 the span grows from 8 to 16 and stops, because 16 is not
// a multiple of 32.
NodeLocation locate_node(const MomentTree& tree, std::size_t offset, std::size_t length) noexcept {
    if (length < smallest_run) {
        return {std::nullopt, length};
    }
    if (offset % smallest_run != 0) {
        return {std::nullopt, offset % smallest_run};
    }
    if (offset >= tree.cells) {
        return {std::nullopt, 0};
    }
    std::size_t f = smallest_run;
    // Halving the room lets the loop compare f itself, so doubling f stays within the cells
    // available.
    const std::size_t m = std::min(length, tree.cells - offset) / 2;
    while (f <= m && offset % (2 * f) == 0) {
        f *= 2;
    }
    return {node_index(tree, offset, f), f};
}

// Gives the moments of one node's run when it is played over [start, end] of the output,
// optionally backwards. Bounds outside [0, 1] or certainly out of order give no result.
std::optional<MomentSet> query(const MomentTree& tree, std::size_t node, bool reversed,
                               Enclosure start, Enclosure end) noexcept {
    LUTMORA_INVARIANT(node < tree.nodes.size(), "a moment tree node index lies within the tree");
    MomentSet m = tree.nodes[node];
    if (reversed) {
        std::reverse(m.begin(), m.end());
    }
    if (!interval::has_finite_bounds(start) || !interval::has_finite_bounds(end) ||
        start.lower < 0.0 || start.upper > 1.0 || end.lower < 0.0 || end.upper > 1.0 ||
        start.lower > end.upper) {
        return std::nullopt;
    }
    // Start and end are the same single point, so the interval is empty and its moments are zero.
    if (start.lower == start.upper && start.upper == end.lower && end.lower == end.upper) {
        return MomentSet{};
    }
    const bool start_zero = interval::is_exact_zero(start);
    if (start_zero && is_exact_one(end)) {
        return finite_moments(m);
    }
    const Enclosure width = start_zero ? end : interval::clamp(interval::sub(end, start), 0.0, 1.0);
    const std::optional<MomentSet> r = compress(m, start, end, width);
    if (!r) {
        return std::nullopt;
    }
    // compress() moves the basis but still integrates over the unit run, so the interval length is
    // multiplied in here.
    return finite_moments(scale_moments(*r, width));
}

// Needs a power-of-two number of cells, at least one smallest run. Leaves are summed from cells
// first and parents are then joined from their children; a single non-finite result abandons the
// whole tree.
std::optional<MomentTree> build(std::span<const FrameCell> cells) {
    const std::size_t d = cells.size();
    if (d < smallest_run || !std::has_single_bit(d)) {
        return std::nullopt;
    }
    const GaussRows& rows = affine_moments::shared_gauss_rows();
    MomentTree tree;
    tree.cells = d;
    // With 32 cells there are 4 leaves and 3 inner nodes, 7 in all, and the leaves start at index
    // 3.
    tree.nodes.resize(d / 4 - 1);
    const std::size_t first_leaf = d / smallest_run - 1;
    for (std::size_t leaf = 0; leaf < d / smallest_run; ++leaf) {
        MomentSet sum{};
        for (std::size_t j = 0; j < smallest_run; ++j) {
            const double from = static_cast<double>(j) / smallest_run;
            const double to = static_cast<double>(j + 1) / smallest_run;
            // Cell j fills its own slice of the leaf's unit interval while x runs over the whole
            // of [0, 1].
            const std::optional<MomentSet> piece =
                affine_moments::cell(rows, cells[leaf * smallest_run + j], false, {0.0, 0.0},
                                     {1.0, 1.0}, point(from), point(to));
            const std::optional<MomentSet> next = piece ? add_sets(sum, *piece) : std::nullopt;
            if (!next) {
                return std::nullopt;
            }
            sum = *next;
        }
        tree.nodes[first_leaf + leaf] = sum;
    }
    const Enclosure half{0.5, 0.5};
    // Counting down from the last inner node means both children, at 2p + 1 and 2p + 2, are ready
    // before their parent. A tree with one leaf skips this loop.
    for (std::size_t parent = first_leaf; parent-- > 0;) {
        const std::optional<MomentSet> left = prefix_moments(tree.nodes[2 * parent + 1], half);
        const std::optional<MomentSet> right = suffix_moments(tree.nodes[2 * parent + 2], half);
        if (!left || !right) {
            return std::nullopt;
        }
        // Each child spans half of the parent's interval, so its moments are halved before they
        // are added.
        const std::optional<MomentSet> joined =
            add_sets(scale_moments(*left, half), scale_moments(*right, half));
        if (!joined) {
            return std::nullopt;
        }
        tree.nodes[parent] = *joined;
    }
    return tree;
}

} // namespace dsp_core::moment_tree
