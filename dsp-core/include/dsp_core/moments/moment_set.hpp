// Bernstein moment sets and their re-expression over part of the output
// interval.
//
// A moment set M holds the eight Bernstein moments of degree 7 of an integrand
// g over the output fraction z in [0, 1]: M_k = ∫ g(z)·C(7, k)·z^k·(1 - z)^(7-k)
// dz, k = 0..7. With the homogeneous form P(X, Y) = Σ M_k·X^k·Y^(7-k),
// compressing the traversal into the fractions [0, t] gives the coefficients
// of P(t·X + (1 - t)·Y, Y), and into [t, 1] those of P(X, t·X + (1 - t)·Y)
// (each without the length factor, which scale_moments applies).
#pragma once

#include <dsp_core/enclosure/enclosure.hpp>

#include <array>
#include <optional>

namespace dsp_core {

// Moment 0 first.
using MomentSet = std::array<Enclosure, 8>;

} // namespace dsp_core

namespace dsp_core::moment_tree {

// M itself when every bound is finite, else absent.
[[nodiscard]] std::optional<MomentSet> finite_moments(const MomentSet& m) noexcept;

// Every moment times w by interval::mul_exact_zero (w first).
[[nodiscard]] MomentSet scale_moments(const MomentSet& m, Enclosure w) noexcept;

// P(t·X + s·Y, Y) with s = 1 - t (clamped into [0, 1]; [1, 1] for an
// exact-zero t), by Horner's rule on homogeneous polynomials with the
// exact-zero operations, so products with an exact-zero t are never formed.
// t exactly [1, 1] returns M itself. Absent unless every result bound is
// finite.
[[nodiscard]] std::optional<MomentSet> prefix_moments(const MomentSet& m, Enclosure t) noexcept;

// P(X, t·X + (1 - t)·Y): the moment set reversed, prefix_moments with 1 - t
// ([1, 1] for an exact-zero t, [0, 0] for t exactly [1, 1], else clamped into
// [0, 1]) and the result reversed back.
[[nodiscard]] std::optional<MomentSet> suffix_moments(const MomentSet& m, Enclosure t) noexcept;

} // namespace dsp_core::moment_tree
