// Enclosures of the values a wavetable frame takes over a phase interval.
#pragma once

#include <dsp_core/enclosure/enclosure.hpp>
#include <dsp_core/frames/frame.hpp>

#include <cstddef>
#include <optional>

namespace dsp_core::frames {

// A query may touch at most this many cells of one period (the span
// last - first stays below it); five or more are refused, which bounds the
// work of one query.
inline constexpr std::size_t cell_limit = 4;

// The cell polynomial over t by Horner's rule from the top coefficient:
// acc = [c7, c7], then acc := acc·t + [c_k, c_k] for k = 6 down to 0 with
// interval::mul and interval::add (a NaN coefficient is the whole line).
[[nodiscard]] Enclosure cell_polynomial(const FrameCell& cell, Enclosure t) noexcept;

// The hull of the frame's cells over phases [a, b] of the period that starts
// at p: the local phase [a, b] - p scaled by the cell count (outward), each
// bound clamped into [0, len]; the cells first..last it touches are evaluated
// on their parts, and where the interval reaches the end of the period cell 0
// at t = 0 joins (the value the next period starts with). Absent when five or
// more cells would be touched, when a cell's part is not finite and ordered,
// when the frame has no cells, or when no cell joined.
[[nodiscard]] std::optional<Enclosure> cell_hull(const Frame& frame, double a, double b,
                                                 double p) noexcept;

// The frame over phases [a, b] with p = floor(a), q = floor(b): one cell hull
// when p = q; split at q and joined when q = p + 1; absent for a non-finite a
// or b and for intervals crossing two or more period boundaries.
[[nodiscard]] std::optional<Enclosure> frame_enclosure(const Frame& frame, double a,
                                                       double b) noexcept;

// frame_enclosure of frame i, or the fallback when that is absent. An index
// beyond the grid is a program fault.
[[nodiscard]] Enclosure grid_enclosure(const FrameGrid& grid, std::size_t frame, double a, double b,
                                       Enclosure fallback) noexcept;

} // namespace dsp_core::frames
