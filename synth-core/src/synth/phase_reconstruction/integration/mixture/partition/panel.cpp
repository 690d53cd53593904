/*
 * Splits a dense interval into panels, charges boundary panels to a budget and expands stable
 * panels into series. PanelStack hands out the leftmost unsettled panel, which is either popped
 * once settled or halved and looked at again. BoundaryBudget accumulates the radii of admitted
 * panels lane by lane, so its answer depends on what was admitted before. build_expansion keeps no
 * state of its own and reports refusal through the state of its result, which has to be checked
 * before the other fields are used.
 */
#include "synth/phase_reconstruction/integration/mixture/partition/panel.hpp"

#include "synth/phase_reconstruction/integration/mixture/components.hpp"

#include <synth_core/synth/phase_reconstruction/interpolation.hpp>

#include <base_core/invariant.hpp>
#include <dsp_core/enclosure/interval.hpp>

#include <cmath>

namespace synth_core::phase_reconstruction {

namespace interval = dsp_core::interval;
using dsp_core::Enclosure;

const CandidatePanel& PanelStack::top() const noexcept {
    LUTMORA_INVARIANT(count_ > 0, "the top of a panel stack is taken while a panel is live");
    return entries_[count_ - 1];
}

void PanelStack::pop() noexcept {
    LUTMORA_INVARIANT(count_ > 0, "a panel is settled while one is live");
    --count_;
}

bool PanelStack::halve() noexcept {
    // The panel has to be copied: its slot is overwritten with the right half before the left half
    // reads panel.begin.
    const CandidatePanel panel = top();
    const double mid = panel.begin * 0.5 + panel.end * 0.5;
    // The midpoint falls on an end when no double lies between the two, and halving would then
    // never make progress. NaN ends are refused as well.
    if (!(panel.begin < mid) || !(mid < panel.end)) {
        return false;
    }
    LUTMORA_INVARIANT(count_ < panel_stack_capacity, "a halved panel finds room on its stack");
    const auto depth = static_cast<std::uint8_t>(panel.depth + 1);
    // [0, 1] at depth 0 becomes [0.5, 1] below and [0, 0.5] on top, both at depth 1, so a halving
    // adds one live panel.
    entries_[count_ - 1] = {mid, panel.end, depth};
    entries_[count_++] = {panel.begin, mid, depth};
    return true;
}

bool BoundaryBudget::admit(const LaneEnclosures& lanes) noexcept {
    if (count >= limit) {
        return false;
    }
    for (const Enclosure& lane : lanes.lanes) {
        if (!interval::has_finite_bounds(lane)) {
            return false;
        }
    }
    // The new totals are gathered aside, so a refusal at a later lane leaves `used` untouched.
    // Sums are rounded up, so the recorded use never falls below the true total.
    LaneValues next{};
    for (std::size_t j = 0; j < lane_count; ++j) {
        const double r = interval::midpoint_radius(lanes.lanes[j]).radius;
        const double a = interval::add(interval::point(used[j]), interval::point(r)).upper;
        if (!(r <= per_panel) || !std::isfinite(a) || a > share) {
            return false;
        }
        next[j] = a;
    }
    used = next;
    ++count;
    return true;
}

namespace partition {

PanelExpansion build_expansion(MixtureChannels& channels, SharedTaylorBasisCell* basis_cell,
                               std::uint64_t i, double begin, double end, bool vector,
                               const LaneEnclosures& integrals) noexcept {
    PanelExpansion failed;
    failed.state = PanelExpansionState::Failed;
    if (i >= dense_points || !std::isfinite(begin) || !std::isfinite(end) || begin >= end ||
        end > 1.0 || begin < 0.0) {
        return failed;
    }
    const double g = (end - begin) * 0.5;
    const double h = 0.5 * end + 0.5 * begin;
    // Halving the smallest subnormal width rounds to zero, which would make g unusable as a
    // divisor below.
    if (!(g > 0.0) || !std::isfinite(g) || h < begin || h > end) {
        return failed;
    }
    const std::optional<std::array<ChannelCoefficients, 4>> expanded =
        mixture::refine_component_enclosure(channels, i, h, h, g, vector);
    if (!expanded) {
        return failed;
    }
    const Enclosure hp = interval::point(h);
    const Enclosure gp = interval::point(g);
    // The coordinates come out near -1 and 1: for [0.25, 0.5], h = 0.375 and g = 0.125 give (0.25
    // - 0.375) / 0.125 = -1. They are enclosed, not assumed, because h and g are themselves
    // rounded.
    const Enclosure u = interval::div(interval::sub(interval::point(begin), hp), gp);
    const Enclosure v = interval::div(interval::sub(interval::point(end), hp), gp);
    if (!interval::has_finite_bounds(u) || !interval::has_finite_bounds(v)) {
        return failed;
    }
    PanelExpansion e;
    e.state = vector ? PanelExpansionState::Vector : PanelExpansionState::Portable;
    // The views are copied into the expansion, but the basis cell is held by pointer and must
    // outlive it.
    e.views = channels;
    e.basis_cell = basis_cell;
    e.interval = i;
    e.begin = begin;
    e.end = end;
    e.midpoint = h;
    e.half_width = g;
    e.channels = *expanded;
    e.begin_coordinate = u;
    e.end_coordinate = v;
    e.integrals = integrals;
    return e;
}

} // namespace partition

} // namespace synth_core::phase_reconstruction
