// Affine-moment cells: rigorous Bernstein moments of one polynomial cell
// traversed along a straight path.
//
// For a cell polynomial f, a cell-local position x moving linearly from x0 to
// x1 while the output fraction z runs from y0 to y1, moment k is
//   ∫ f(x(z))·C(7, k)·z^k·(1 - z)^(7-k) dz over [y0, y1].
// Every step is an enclosure operation, so no separate error bound is needed.
// When the fraction runs over exactly [0, 1] (case A) the moments come from
// the composed polynomial and a table of monomial moments; otherwise (case B)
// from the 8-point Gauss-Legendre rule with enclosed nodes and weights.
// Nothing allocates; the table is built once and shared read-only.
#pragma once

#include <dsp_core/enclosure/enclosure.hpp>
#include <dsp_core/frames/frame.hpp>
#include <dsp_core/gauss16/bernstein7.hpp>
#include <dsp_core/moments/moment_set.hpp>

#include <array>
#include <cstddef>
#include <optional>

namespace dsp_core {

struct GaussRows {
    // T[k][m], row k (Bernstein index) by column m (power), row by row:
    // ∫ t^m·C(7, k)·t^k·(1 - t)^(7-k) dt over [0, 1]
    //   = (k+1)(k+2)···(k+m) / (8·9···(8+m)).
    std::array<Enclosure, 64> monomial{};
    // The 8-point rule on [0, 1], increasing nodes, then the halved weights.
    std::array<Enclosure, 8> nodes{};
    std::array<Enclosure, 8> weights{};
    // [nextDown(1/n), nextUp(1/n)] around the rounded 1/n, n = 1..15.
    std::array<Enclosure, 15> reciprocals{};
};

} // namespace dsp_core

namespace dsp_core::affine_moments {

using Powers = std::array<Enclosure, 8>;
using bernstein7::binomials;

// Row k of the monomial moment table: column 0 [nextDown(1/8), nextUp(1/8)],
// column m >= 1 the quotient of the point enclosures of the rising product
// (k+1)···(k+m) and of 72, 720, 7920, 95040, 1235520, 17297280, 259459200.
// k <= 7 (a program fault otherwise).
[[nodiscard]] std::array<Enclosure, 8> monomial_moment_row(std::size_t k) noexcept;

// The table: monomial rows, then the rule constants (checked when loaded),
// then the fifteen reciprocals.
[[nodiscard]] GaussRows build_gauss_rows() noexcept;

// One table for the process, built on first use under the standard one-time
// guard and read without locking afterwards.
[[nodiscard]] const GaussRows& shared_gauss_rows() noexcept;

// Case A's moment k in scalar form: Σ_m g_m ⊗ T[k][m], m = 0..7 in order,
// summed with ⊕ from [0, 0].
[[nodiscard]] Enclosure row_dot(const GaussRows& rows, const std::array<Enclosure, 8>& g,
                                std::size_t k) noexcept;

// One node's contribution: m_k := m_k ⊕ (v ⊗ ((y^k ⊗ p^(7-k)) ⊗ [C(7, k)]))
// for k = 0..7, from the powers y^0..y^7 and p^0..p^7 of the node's fraction
// and its complement.
void accumulate_terms(MomentSet& moments, Enclosure v, const Powers& y_powers,
                      const Powers& p_powers) noexcept;
// The same four moments at a time; a block whose operands are not all finite
// or whose results are not all finite and ordered is done by the scalar
// operations. Runs the scalar form where the processor lacks AVX2.
void accumulate_terms_avx2(MomentSet& moments, Enclosure v, const Powers& y_powers,
                           const Powers& p_powers) noexcept;

// Case B before the width factor, with the eight nodes as lanes: node points
// and complements, the polynomial and the powers by packed::horner_step_lanes,
// the weighted values, then accumulate_terms_avx2 node by node. x0 and y0 are
// the start enclosures, delta = x1 - x0 and width = y1 - y0 (clamped). Absent
// when a polynomial value is not finite.
[[nodiscard]] std::optional<MomentSet> cell_lanes(const GaussRows& rows, const FrameCell& cell,
                                                  Enclosure x0, Enclosure delta, Enclosure y0,
                                                  Enclosure width) noexcept;

// The eight moments of the cell along the path, or absent.
// Refused unless the coefficients and the bounds of x0 and x1 are finite and
// x0, x1 lie within [0, 1] (lower >= 0, upper <= 1).
// Case A, y0 exactly [0, 0] and y1 exactly [1, 1] (bound by bound): the cell
// composed with x0 + D·t (D = x1 - x0 clamped into [-1, 1]) by Horner's rule on
// polynomials, then the moment table (packed::accumulate_scaled column by
// column with the vector kernels, row_dot without).
// Case B otherwise: refused unless y0 and y1 are finite, within [0, 1] and
// y0.lower <= y1.upper; the rule over the nodes, then every moment times the
// width W = y1 - y0 (clamped into [0, 1]).
// Absent when any of the sixteen result bounds is not finite. use_vector picks
// the four-lane kernels (honoured only where the processor has AVX2); their
// bounds may differ from the scalar ones in the last bits and enclose all the
// same.
[[nodiscard]] std::optional<MomentSet> cell(const GaussRows& rows, const FrameCell& cell,
                                            bool use_vector, Enclosure x0, Enclosure x1,
                                            Enclosure y0, Enclosure y1) noexcept;

} // namespace dsp_core::affine_moments
