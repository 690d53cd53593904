// The partition of a dense interval into panels: the stack of panels still
// to settle (halving puts the left half on top, so panels are settled from
// left to right), the budget that boundary panels are admitted against, and
// the expansion a stable panel builds for its components.
//
// Everything is fixed-size: nothing allocates.
#pragma once

#include "synth/phase_reconstruction/integration/controls/channel.hpp"
#include "synth/phase_reconstruction/integration/mixture/panels.hpp"

#include <synth_core/synth/phase_reconstruction/lanes.hpp>

#include <array>
#include <cstddef>
#include <cstdint>

namespace synth_core::phase_reconstruction {

// A panel [begin, end] of a dense interval's local time and how many
// halvings made it.
struct CandidatePanel {
    double begin = 0.0;
    double end = 1.0;
    std::uint8_t depth = 0;

    friend bool operator==(const CandidatePanel&, const CandidatePanel&) = default;
};

// With the depth limited to 32 at most 33 panels are ever live.
inline constexpr std::size_t panel_stack_capacity = 53;

// The panels of one dense interval still to settle; the top is the last
// live entry. Starts with the whole interval.
class PanelStack {
public:
    [[nodiscard]] bool empty() const noexcept { return count_ == 0; }
    [[nodiscard]] std::size_t size() const noexcept { return count_; }
    [[nodiscard]] const CandidatePanel& top() const noexcept;
    // Settles the top panel (accepted or admitted).
    void pop() noexcept;
    // mid = begin 0.5 + end 0.5: the top becomes [mid, end] and [begin, mid]
    // goes on it, both one level deeper. False, the stack unchanged, unless
    // begin < mid < end.
    [[nodiscard]] bool halve() noexcept;

private:
    std::array<CandidatePanel, panel_stack_capacity> entries_{CandidatePanel{}};
    std::size_t count_ = 1;
};

// The boundary share of a dense interval: what the admitted boundary panels
// have used of it per lane, the share σb, the share σp of one panel, and how
// many were admitted of at most `limit`.
struct BoundaryBudget {
    LaneValues used{};
    double share = 0.0;
    double per_panel = 0.0;
    std::uint32_t count = 0;
    std::uint32_t limit = 0;

    // False when the count has reached the limit or a bound is not finite;
    // else with r_j the radius of lane j and a_j = upper([used_j] + [r_j]),
    // false when some r_j > σp or a_j is not finite or above σb; otherwise
    // used_j = a_j, the count raised, true.
    [[nodiscard]] bool admit(const LaneEnclosures& lanes) noexcept;
};

namespace partition {

// The expansion of panel [begin, end] of dense interval i: refused (state
// Failed) for i >= 32, a bound that is not finite, begin >= end, end > 1,
// begin < 0, a half-width g = (end - begin) 0.5 that is not positive and
// finite, a midpoint h = 0.5 end + 0.5 begin outside the panel, a failed
// expansion of the channels about h with radius g, or end coordinates
// ([begin] - [h]) / [g], ([end] - [h]) / [g] that are not finite. Built, its
// state is the kernel the channels were expanded with and it holds the
// panel's Bernstein integrals and a copy of the channel views.
[[nodiscard]] PanelExpansion build_expansion(MixtureChannels& channels,
                                             SharedTaylorBasisCell* basis_cell, std::uint64_t i,
                                             double begin, double end, bool vector,
                                             const LaneEnclosures& integrals) noexcept;

} // namespace partition

} // namespace synth_core::phase_reconstruction
