// Quadrature cell moments: the Bernstein moments of one polynomial cell along a
// straight path by the 8-point Gauss-Legendre rule in plain binary64, with one
// a-priori error bound instead of enclosure arithmetic at every step. The fast
// path of the moment readers; the affine-moment cells are the rigorous
// fallback when it declines.
#pragma once

#include <dsp_core/enclosure/enclosure.hpp>
#include <dsp_core/frames/frame.hpp>
#include <dsp_core/moments/moment_set.hpp>

#include <optional>

namespace dsp_core::affine_moments {

// Upward scalar arithmetic: a product with a zero factor is exactly 0, else
// nextUp of the rounded product; a sum with a zero term is the other term,
// else nextUp of the rounded sum.
[[nodiscard]] double mul_up(double a, double b) noexcept;
[[nodiscard]] double add_up(double a, double b) noexcept;

// The radius r padded for the rule's evaluation: nextUp(2^-53 + c) for r = 0,
// else nextUp(nextUp(r + 2^-53) + c), c = 4.440892098500627e-16 (the binary64
// value just above 2^-51).
[[nodiscard]] double padded_radius(double r) noexcept;

// The a-priori bound of everything the plain quadrature can miss, in upward
// scalar arithmetic, with t32 = 32·2^-1074 and t128 = 128·2^-1074:
//   g = t32 (Y = 0) or 2^-49·Y ⊕ t32;   T = g ⊕ Z·px;
//   A = 7.105427357601003e-15 (py = 0) or 14·py ⊕ 7.105427357601003e-15;
//   D = A ⊕ (1 ⊕ A)·2^-47;   S = T (Y = 0) or Y ⊕ T;   U = T ⊕ D·S;
//   V = (ε·Y, or 0 for Y = 0) ⊕ F·U;   bound = t128 (V = 0) or V ⊕ t128.
// Y scales the relative evaluation error and the time uncertainty ε, Z the
// positional uncertainty px, py the fraction's uncertainty, F the width.
[[nodiscard]] double quadrature_error_bound(double y_scale, double z_scale, double px, double py,
                                            double epsilon, double width) noexcept;

// The moments of the cell along x0 → x1 while the fraction runs y0 → y1, each
// [nextDown(F·m_k - G), nextUp(F·m_k + G)] around the plain rule's value.
// y_scale (Y) and z_scale (Z) come with the cell for the error bound.
// Refused unless Y, Z, the coefficients and every bound of x0, x1, y0, y1 are
// finite, the four ranges lie within [0, 1], y0.lower <= y1.upper and the
// midpoint of y0 is not above that of y1; unless the bound G is finite; and
// unless every polynomial value and every moment is finite and ordered. A
// reversed range is a program fault. An all-zero cell gives eight exact zeros.
[[nodiscard]] std::optional<MomentSet> weighted_cell_moments(const FrameCell& cell, double y_scale,
                                                             double z_scale, Enclosure x0,
                                                             Enclosure x1, Enclosure y0,
                                                             Enclosure y1) noexcept;

} // namespace dsp_core::affine_moments
