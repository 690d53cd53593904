// Frames of a wavetable: periodic piecewise polynomials over one period of
// phase, as the validated readers see them.
#pragma once

#include <array>
#include <span>

namespace dsp_core {

// A polynomial cell c0 + c1·t + ... + c7·t^7 in the cell-local coordinate
// t in [0, 1], c0 first. The cell polynomial of every validated routine.
struct FrameCell {
    std::array<double, 8> coefficients{};

    friend bool operator==(const FrameCell&, const FrameCell&) = default;
};

// `cells.size()` cells (at least one) covering one period [0, 1) of phase;
// cell k covers [k/len, (k+1)/len). A view: the owner of the table keeps the
// cells, so reading a frame never allocates.
struct Frame {
    std::span<const FrameCell> cells;
};

// The frames of one wavetable, in order; a view like Frame.
struct FrameGrid {
    std::span<const Frame> frames;
};

} // namespace dsp_core
