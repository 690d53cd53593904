// The derivative anchors of one output sample: each mixture component's
// Taylor expansion about one anchor point, kept so that a later panel shifts
// it to its own expansion point instead of expanding the component afresh.
//
// A component is keyed by identity: the address of its 25 coefficient
// bounds d_0 … d_24 (d_0, the amplitude, exactly zero for a silent
// component; d_24 = M bounds term 24 of its expansion about any point). The
// table holds four entries and the slot the next new component replaces,
// 0 … 3 round robin; with at most four components a sample, an anchor of the
// current build is never displaced by another of the same build.
//
// Nothing allocates; failures are values and leave the table as it was.
#pragma once

#include <dsp_core/taylor/batch.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace synth_core::phase_reconstruction {

inline constexpr std::size_t anchor_slots = 4;

// A component's 25 non-negative bounds; its address is its identity.
using AnchorBounds = std::array<double, 25>;

struct DerivativeAnchor {
    const AnchorBounds* component = nullptr; // empty when null
    double position = 0.0;
    dsp_core::TaylorTerms block{};
};

struct DerivativeAnchors {
    std::array<DerivativeAnchor, anchor_slots> entries{};
    std::uint32_t next_slot = 0;

    // Empties every entry and resets the slot, as at the start of a sample.
    void reset() noexcept { *this = DerivativeAnchors{}; }
};

namespace anchors {

// Stores `block` as the component's anchor at position a (b is checked
// only): false, the table unchanged, unless a, b and the block's 50 bounds
// are finite and the component's 25 bounds finite and non-negative. A
// component already present is overwritten in place; a new one takes the
// next slot, which then advances.
[[nodiscard]] bool insert(DerivativeAnchors& table, const AnchorBounds& component,
                          const dsp_core::TaylorTerms& block, double a, double b) noexcept;

// The component's anchor shifted to the point enclosure [a, b]: the exact
// Horner shift of terms 0 … 23 by δ = [a, b] - position, each term widened by
// the room C(24, k) M ρ^(24 - k) a term 24 of size at most M could take
// (ρ = |δ|), and term 24 itself as [-M, M]. A silent component gives 25
// exact zeros. None without an anchor, for a bound that is not finite, or an
// M that is negative or not finite.
[[nodiscard]] std::optional<dsp_core::TaylorTerms> build_derivatives(const DerivativeAnchors& table,
                                                                     const AnchorBounds& component,
                                                                     double a, double b) noexcept;

} // namespace anchors

} // namespace synth_core::phase_reconstruction
