// The 8-point Gauss-Legendre rule on [0, 1] for the moment readers: plain
// binary64 nodes and weights for the fast quadrature, enclosures of them for
// the rigorous cells, and the node-point helpers.
#pragma once

#include <dsp_core/enclosure/enclosure.hpp>

#include <array>
#include <cstddef>

namespace dsp_core::gauss_rule {

inline constexpr std::size_t points = 8;

// The standard nodes mapped from [-1, 1] by (1 + x)/2, in increasing order,
// and the standard weights halved, each rounded to the nearest binary64.
inline constexpr std::array<double, points> nodes{
    0.019855071751231884, 0.10166676129318664, 0.2372337950418355,  0.40828267875217511,
    0.59171732124782495,  0.7627662049581645,  0.89833323870681336, 0.98014492824876809};
inline constexpr std::array<double, points> weights{
    0.050614268145188129, 0.11119051722668724, 0.15685332293894363, 0.181341891689181,
    0.181341891689181,    0.15685332293894363, 0.11119051722668724, 0.050614268145188129};

// e itself when its lower bound is finite, lower <= upper and its upper bound
// is finite; anything else is a program fault (a corrupt constant).
[[nodiscard]] Enclosure checked_enclosure(Enclosure e) noexcept;

// The eight rule constants, each through checked_enclosure: the node
// enclosures (nodes[i] eight units in the last place either side) or the
// weight enclosures (weights[i] sixty-four units either side), which hold the
// exact values with room to spare.
[[nodiscard]] std::array<Enclosure, points>
load_enclosures(const std::array<Enclosure, points>& constants) noexcept;
[[nodiscard]] const std::array<Enclosure, points>& node_constants() noexcept;
[[nodiscard]] const std::array<Enclosure, points>& weight_constants() noexcept;

// base ⊕ (delta ⊗ node), each bound clamped into [0, 1] (⊕ and ⊗ the
// exact-zero operations).
[[nodiscard]] Enclosure node_point(Enclosure base, Enclosure delta, Enclosure node) noexcept;

// [1, 1] ⊕ -y with the checked negation (y is finite by construction: a
// program fault otherwise), each bound clamped into [0, 1].
[[nodiscard]] Enclosure node_complement(Enclosure y) noexcept;

} // namespace dsp_core::gauss_rule
