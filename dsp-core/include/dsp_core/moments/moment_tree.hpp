// The moment tree: Bernstein moment sets of aligned runs of table cells,
// prepared once, and their re-expression for the part of an output interval
// during which a run is traversed.
#pragma once

#include <dsp_core/enclosure/enclosure.hpp>
#include <dsp_core/frames/frame.hpp>
#include <dsp_core/moments/moment_set.hpp>

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace dsp_core {

// A complete binary tree in heap order over `cells` table cells (a power of
// two, at least 8) whose smallest nodes cover 8 cells: the node covering cells
// [a, a + f) (f a power of two from 8 to cells, a a multiple of f) has index
// (cells/f - 1) + a/f; the root is node 0; there are cells/4 - 1 nodes. A node
// holds the moment set of its cells traversed forward, the node's span mapped
// to the fraction [0, 1]; reversing a set gives the backward traversal.
struct MomentTree {
    std::vector<MomentSet> nodes;
    std::size_t cells = 0;
};

namespace moment_tree {

inline constexpr std::size_t smallest_run = 8;

struct NodeLocation {
    std::optional<std::size_t> node;
    // With a node: the cells it covers. Without: what the caller can skip to
    // the next aligned start (see locate_node).
    std::size_t count = 0;

    friend bool operator==(const NodeLocation&, const NodeLocation&) = default;
};

// The largest aligned node that starts at cell `offset` and fits in `length`
// cells: (none, length) for length < 8; (none, offset mod 8) for an offset off
// the 8-cell grid; (none, 0) for an offset at or past the end; else the node
// and the cells it covers. A node index beyond the tree is a program fault.
[[nodiscard]] NodeLocation locate_node(const MomentTree& tree, std::size_t offset,
                                       std::size_t length) noexcept;

// The moments of node `node` (traversed backward when `reversed`) when its span
// is traversed linearly from output fraction `start` to `end`: the node's set
// compressed into [start, end] through prefix_moments and suffix_moments, the
// composition chosen by the larger divisor (1 - start against end), and scaled
// by the width end - start. Eight exact zeros when all four bounds are equal;
// the node's own set for start exactly [0, 0] and end exactly [1, 1]. Refused
// unless every bound is finite, start.lower >= 0, end.upper <= 1,
// end.lower >= 0 and start.lower <= end.upper, and unless every result bound
// is finite. A node index beyond the tree is a program fault.
[[nodiscard]] std::optional<MomentSet> query(const MomentTree& tree, std::size_t node,
                                             bool reversed, Enclosure start,
                                             Enclosure end) noexcept;

// A tree over `cells` (a power of two, at least 8): each smallest node the sum
// of the affine-moment pieces of its eight cells (cell j over fractions
// [j/8, (j+1)/8], cell-local position 0 to 1, scalar kernels), each parent its
// two children compressed into [0, 1/2] and [1/2, 1] and scaled by 1/2.
// Absent for another count, a non-finite coefficient or a non-finite moment.
// Allocates the node array: build it before rendering.
[[nodiscard]] std::optional<MomentTree> build(std::span<const FrameCell> cells);

} // namespace moment_tree

} // namespace dsp_core
