// Taylor coefficients of a wavetable cell about an expansion point known only
// to lie in a sub-range of the cell.
#pragma once

#include <dsp_core/enclosure/enclosure.hpp>
#include <dsp_core/frames/frame.hpp>

#include <array>
#include <optional>

namespace dsp_core::cell_taylor {

using CellTaylor = std::array<Enclosure, 8>;

// D_0..D_7 with D_j holding p^(j)(u)/j! for every u in [a, b], p the cell
// polynomial, by the simultaneous Horner scheme over X = [a, b] (taken as it
// is, not widened): D_j := D_(j-1) ⊕ D_j·X for j = r down to 1, then
// D_0 := D_0·X ⊕ [c_k], exact zeros never multiplied or added. For a = b = 0
// the rounds only shift, so the result is the coefficients as point
// enclosures, unwidened. Absent for a non-finite coefficient or bound, a < 0
// (-0.0 is not) or b > 1 (a <= b is not checked), and when a result bound is
// not finite.
[[nodiscard]] std::optional<CellTaylor> bounds(const FrameCell& cell, double a, double b) noexcept;

} // namespace dsp_core::cell_taylor
