// Truncated Taylor series with enclosure coefficients, and the shared basis
// that turns a series into its integrals against the eight degree-7
// Bernstein weights of the mixture lanes.
//
// Writing ⊕ for interval::add_exact_zero and ⊗ for interval::mul_exact_zero
// (an exact zero is the identity of the sum and gives an exact zero product;
// anything else is rounded outward by one step on each side), every result
// encloses the exact result of the same operation on the exact inputs.
// Exactly zero coefficients are skipped in every product, which keeps sparse
// series cheap. Nothing allocates; every series is a fixed array.
#pragma once

#include <synth_core/synth/phase_reconstruction/lanes.hpp>
#include <synth_core/synth/phase_reconstruction/mixture_types.hpp>

#include <dsp_core/enclosure/enclosure.hpp>

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>

namespace synth_core::phase_reconstruction {

inline constexpr std::size_t taylor_terms = 24;
inline constexpr std::size_t composition_terms = 25;

// t_0 … t_23 in ascending powers of the local variable.
using TaylorSeries = std::array<dsp_core::Enclosure, taylor_terms>;
// The composition's 25 coefficients.
using ComposedSeries = std::array<dsp_core::Enclosure, composition_terms>;

// Row j (B_j(s) = C(7, j) s^j (1 - s)^(7 - j)), entry n: an enclosure of
// x ∫ from U to V of t^n B_j(a + x t) dt.
struct SharedTaylorBasis {
    std::array<TaylorSeries, lane_count> rows{};

    friend bool operator==(const SharedTaylorBasis&, const SharedTaylorBasis&) = default;
};

// What the basis is built for: the expansion point a (to lie in [0, 1]), the
// scale x and the limits U and V of the integration context.
struct TaylorBasisParameters {
    double a = 0.0;
    double x = 0.0;
    dsp_core::Enclosure u;
    dsp_core::Enclosure v;
};

using SharedTaylorBasisOutcome = std::expected<SharedTaylorBasis, PhaseMixtureFailure>;

// A once-filled cell in the working storage of the completion step: empty,
// or the outcome of one build, its failure kept like a success.
class SharedTaylorBasisCell {
public:
    // Fills an empty cell with taylor::build_shared_basis(parameters) and
    // returns what the cell holds; a filled cell returns its outcome, the
    // parameters unread.
    const SharedTaylorBasisOutcome& initialize(const TaylorBasisParameters& parameters) noexcept;

    [[nodiscard]] bool filled() const noexcept { return outcome_.has_value(); }

private:
    std::optional<SharedTaylorBasisOutcome> outcome_;
};

namespace taylor {

// With X = [x, x] and A = [a, a] (the whole line for a NaN):
//  1. power moments m_i, i = 0..30: P = V, Q = U; per i, d = P - Q,
//     f = d / [i + 1, i + 1], then Q = Q ⊗ U, P = P ⊗ V; m_i = f ⊗ X
//     (m_i holds x (V^(i+1) - U^(i+1)) / (i + 1));
//  2. per row j, c_j = the Taylor coefficients of B_j about A
//     (dsp_core::taylor::shared_basis_entry), M_j,k = c_j,k ⊗ W_k with
//     W_0 = [1, 1], W_(k+1) = W_k ⊗ X;
//  3. entry (j, n) = Σ over k = 0..7 ascending of M_j,k ⊗ m_(n+k), from [0, 0].
// NonfiniteEnclosure when a is not finite or lies outside [0, 1].
[[nodiscard]] SharedTaylorBasisOutcome
build_shared_basis(const TaylorBasisParameters& parameters) noexcept;

// The product of two series truncated to 24 terms: C_(i+l) ⊕= A_i ⊗ B_l over
// the non-zero A_i (i < 24) and B_l (i + l < 24). `packed` (the caller's
// AVX2 byte) hands each A_i with its lanes to the packed step; the same
// enclosures either way.
[[nodiscard]] TaylorSeries convolve(bool packed, std::span<const dsp_core::Enclosure> a,
                                    std::span<const dsp_core::Enclosure> b) noexcept;

// Σ over k of p_k S^k truncated to 25 terms, for at most 25 coefficients p:
// R ⊕= p_k ⊗ W, then W = W S (truncated), from W = [1, 1].
[[nodiscard]] ComposedSeries
compose_polynomial(std::span<const dsp_core::Enclosure> polynomial,
                   std::span<const dsp_core::Enclosure> series) noexcept;

// out_j = Σ over n ascending of T_n ⊗ B_j,n, from [0, 0]; `packed` adds each
// non-zero T_n times the basis column to the eight lanes at once.
[[nodiscard]] LaneEnclosures project_onto_basis(bool packed, const TaylorSeries& series,
                                                const SharedTaylorBasis& basis) noexcept;

} // namespace taylor

namespace midpoint_radius {

// [m, m] + R (outward; a NaN m the whole line), each bound clamped into
// [-1, 1]: a value known to lie in [-1, 1] given as midpoint and radius.
[[nodiscard]] dsp_core::Enclosure clamped(dsp_core::Enclosure radius, double midpoint) noexcept;

} // namespace midpoint_radius

} // namespace synth_core::phase_reconstruction
