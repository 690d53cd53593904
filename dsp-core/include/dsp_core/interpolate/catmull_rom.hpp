// Four-point Catmull-Rom reads of binary32 tables at fractional positions.
#pragma once

#include <span>

namespace dsp_core::catmull_rom {

// The Catmull-Rom spline (tension 1/2) through the neighbours y0 ... y3 at
// indices i - 1 ... i + 2, i = floor(position), evaluated at
// t = position - floor(position) in binary32:
//   ((( 1.5 y1 - 0.5 y0 - 1.5 y2 + 0.5 y3) t
//     + (2 y2 - 2.5 y1 + y0 - 0.5 y3)) t + (0.5 y2 - 0.5 y0)) t + y1.
// Indices are clamped to the table, so the ends repeat the first or last
// value; at t = 0 the result is y1 exactly, and a straight line is
// reproduced. Returns 0 for an empty table or a position that is not finite.
// Allocates nothing.
[[nodiscard]] float interpolate(std::span<const float> values, double position) noexcept;

} // namespace dsp_core::catmull_rom
