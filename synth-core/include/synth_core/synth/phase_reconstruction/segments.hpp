// Two phase segment routines of the moving-wavetable reconstruction: the
// representative phase of one dense interval, and the cells of a
// power-of-two table a phase segment crosses.
#pragma once

#include <dsp_core/enclosure/enclosure.hpp>

#include <cstdint>
#include <optional>

namespace synth_core::phase_reconstruction {

// One dense interval's phase: f in [0, 1], the increment per dense interval
// w = v / 32, and a radius r >= 0 bounding the distance from f of the true
// phase anywhere in the start enclosure, plus the rounding of w.
struct DenseInterval {
    double phase = 0.0;
    double increment = 0.0;
    double radius = 0.0;

    friend bool operator==(const DenseInterval&, const DenseInterval&) = default;
};

struct DensePhase {
    // Dense interval j of a sample that starts in `start` and advances by v
    // cycles: S = start ⊕ ((j/32) ⊗ [v, v]) (a NaN v the whole line),
    // f = m - floor(m) for m = 0.5 S.upper + 0.5 S.lower, w = v × 0.03125, and
    // r the upper bound of |S - floor(m) - f| ⊕ |[v, v] / 32 - w|. None when
    // S, [v, v] / 32, f or w is not finite, f leaves [0, 1] or r is not a
    // finite non-negative bound.
    [[nodiscard]] static std::optional<DenseInterval> interval(dsp_core::Enclosure start, double v,
                                                               std::uint32_t j) noexcept;
};

// The cells a phase segment crosses: x0 = p0 × n and x1 = dp × n in cells,
// the first cell, the direction (+1 or -1) and how many cells (1 to 128).
struct CellWalk {
    double x0 = 0.0;
    double x1 = 0.0;
    std::int64_t first = 0;
    std::int32_t direction = 1;
    std::uint32_t count = 0;

    friend bool operator==(const CellWalk&, const CellWalk&) = default;
};

struct TableWalk {
    // The walk of the segment from phase p0 by dp (in table cycles) over n
    // cells. None unless n is a power of two from 8 to 65536, x0 and x1 are
    // finite with 0 <= x0 <= n and |x1| <= 128, and the end [x0 + x1]
    // (outward) stays within [-129, n + 129]. A segment starting on a cell
    // edge and moving down begins in the cell below; x1 = 0 is one cell.
    // Floors saturate to 64 bits (NaN gives 0).
    [[nodiscard]] static std::optional<CellWalk> cells(double p0, double dp,
                                                       std::uint64_t n) noexcept;
};

} // namespace synth_core::phase_reconstruction
