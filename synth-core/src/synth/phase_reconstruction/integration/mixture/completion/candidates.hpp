// The completion candidates: the general path of a Moment20 sample that the
// affine carrier declined. Each of the sample's 32 dense intervals is
// covered adaptively by panels of its local time [0, 1]. A panel is first
// tried as a stable panel: the mixture is classified over it, each
// component solved, and a candidate completed (reader polynomials, then
// derivative anchors, then the Taylor batch at the panel's expansion point)
// is accepted when every lane radius is within the panel's lane tolerance.
// Otherwise the panel is a boundary panel: a hull read of the mixture over
// the panel bounds it, admitted against the interval's boundary budget. A
// panel that fits neither is halved, the left half examined first, so the
// accepted panels are summed from left to right.
//
// Work is bounded by the settings' panel and component budgets and by the
// depth limit; everything lives in fixed-size storage: nothing allocates.
#pragma once

#include "synth/phase_reconstruction/integration/controls/channel.hpp"
#include "synth/phase_reconstruction/integration/mixture/anchors/derivatives.hpp"
#include "synth/phase_reconstruction/integration/solve/amplitude.hpp"
#include "synth/phase_reconstruction/integration/taylor/series.hpp"

#include <synth_core/synth/phase_reconstruction/lanes.hpp>
#include <synth_core/synth/phase_reconstruction/mixture_types.hpp>
#include <synth_core/synth/phase_reconstruction/moment_geometry.hpp>
#include <synth_core/synth/phase_reconstruction/moment_source_error.hpp>

#include <dsp_core/cell_taylor/power_cache.hpp>
#include <dsp_core/enclosure/enclosure.hpp>
#include <dsp_core/taylor/batch.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>

namespace synth_core::phase_reconstruction {

// What the panel driver hands the completion of one sample: the bank, the
// sample's channels (views over the general tables, E0 … E3), the settings
// (their AVX2 flag is the kernel variant) and the sample's shared basis
// cell, created empty by the driver.
struct CompletionContext {
    const MomentMixtureGeometry* bank = nullptr;
    MixtureChannels* channels = nullptr;
    IntegrationSettings settings;
    SharedTaylorBasisCell* basis_cell = nullptr;
};

// Shared by the 32 dense intervals of one sample: the anchor point (the
// lower bound v of the phase at the centre of the sample as [v, v], the
// whole line for a NaN, none when the phase cannot be evaluated there), the
// area the panels' Taylor bases are built in (prepared on first use), the
// derivative anchors and the whole-interval component cache.
struct SampleCandidateCache {
    std::optional<dsp_core::Enclosure> anchor;
    bool basis_prepared = false;
    CompletionPowerStorage basis_area;
    DerivativeAnchors anchors;
    dsp_core::PowerCache whole_interval;

    // The cache of a sample with these channels.
    [[nodiscard]] static SampleCandidateCache for_sample(MixtureChannels& channels) noexcept;
};

using IntervalOutcome = std::expected<IntervalMoments, PhaseMixtureIntegrationError>;
using SampleOutcome = std::expected<PanelMoments, PhaseMixtureIntegrationError>;

// Per component: absent, or its 25 Taylor terms.
using CandidateBlocks = std::array<std::optional<dsp_core::TaylorTerms>, panel_components>;

namespace completion {

// The 32 intervals in order with one cache and the shared work counters,
// each interval's panel count raised by the sample's share
// candidate_panels / 32 read before the first; the first failure ends it.
// `out` receives the moments on success (and is left as it was otherwise).
[[nodiscard]] SampleOutcome integrate_sample(PanelMoments& out, const CompletionContext& context,
                                             const MixtureTrajectory& trajectory,
                                             PhaseMixtureWork& work) noexcept;

// Dense interval i of the sample.
[[nodiscard]] IntervalOutcome build_candidates(const CompletionContext& context,
                                               const MixtureTrajectory& trajectory, std::uint64_t i,
                                               PhaseMixtureWork& work,
                                               SampleCandidateCache& cache) noexcept;

// The periodic Taylor batch of the first n components at x (n = 1 … 4;
// none otherwise). A missing key is a program fault.
[[nodiscard]] CandidateBlocks
evaluate_candidates(const std::array<const PanelComponent*, panel_components>& keys, std::size_t n,
                    dsp_core::Enclosure x) noexcept;

// sum_j ⊕ [-e_j, e_j] per lane (interval::add); none when some e_j is not
// finite or negative (-0 passes) or a resulting bound is not finite.
[[nodiscard]] std::optional<LaneEnclosures> widen_lanes(const LaneEnclosures& sums,
                                                        const LaneValues& allowances) noexcept;

} // namespace completion

} // namespace synth_core::phase_reconstruction
