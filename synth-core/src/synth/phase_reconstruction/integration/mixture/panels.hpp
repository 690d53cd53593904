// What the completion of a dense interval needs of one panel [begin, end]
// of its local time: the panel's share of each Bernstein lane, its time span,
// the control channels over that span, the trajectory of the moving
// wavetable over it, and the two scalar rules the candidate builder, the
// affine carrier and the amplitude solve share (the split of the tolerance
// and the model allowance).
//
// Every enclosure operation rounds one step outward (dsp-core's interval::
// operations); lower(·) and upper(·) name the bounds of a result.
#pragma once

#include "synth/phase_reconstruction/integration/controls/channel.hpp"

#include <synth_core/synth/phase_reconstruction/lanes.hpp>

#include <dsp_core/enclosure/enclosure.hpp>

#include <array>
#include <cstdint>
#include <optional>

namespace synth_core::phase_reconstruction {

class SharedTaylorBasisCell;

// The tolerance split of a sample: its stable share, its boundary share and
// the share of one boundary panel.
struct ToleranceShares {
    double stable = 0.0;
    double boundary = 0.0;
    double per_panel = 0.0;

    friend bool operator==(const ToleranceShares&, const ToleranceShares&) = default;
};

struct ModelAllowance {
    double x = 0.0;
    bool ok = false;

    friend bool operator==(const ModelAllowance&, const ModelAllowance&) = default;
};

// What a stable panel's expansion holds once the completion built it.
enum class PanelExpansionState : std::uint8_t {
    Portable = 0, // built with the portable kernels
    Vector = 1,   // built with the packed kernels
    Empty,
    Failed,
};

// The expansion of a stable panel, built on its first non-silent component:
// the sample's channel views and allowances as they were then, the sample's
// shared basis cell, the panel [begin, end] of dense interval `interval`, its
// midpoint h = 0.5 end + 0.5 begin and half-width g = 0.5 (end - begin), the
// four control channels expanded about h (20 terms each, a series in s with
// the local time h + g s), the local coordinates ([begin] - [h]) / [g] and
// ([end] - [h]) / [g] of the panel ends, and the panel's Bernstein integrals.
struct PanelExpansion {
    PanelExpansionState state = PanelExpansionState::Empty;
    std::optional<MixtureChannels> views;
    SharedTaylorBasisCell* basis_cell = nullptr;
    std::uint64_t interval = 0;
    double begin = 0.0;
    double end = 0.0;
    double midpoint = 0.0;
    double half_width = 0.0;
    std::array<ChannelCoefficients, 4> channels{};
    dsp_core::Enclosure begin_coordinate;
    dsp_core::Enclosure end_coordinate;
    LaneEnclosures integrals;

    // The panel's expansion point: the first phase term.
    [[nodiscard]] dsp_core::Enclosure expansion_point() const noexcept { return channels[0][0]; }
};

namespace mixture {

// σs = lower(τ (1 - β)), σb = lower(τ β), σp = lower([σb] / [L]) from point
// enclosures (a NaN operand the whole line); none unless all three are
// positive. (3.75e-7, 0.25, 64) gives about 2.8125e-7, 9.375e-8 and
// 1.46484375e-9.
[[nodiscard]] std::optional<ToleranceShares>
enclose_positive_scales(double tolerance, double boundary_fraction,
                        std::uint32_t boundary_panel_limit) noexcept;

// The bound of the error of the amplitude-times-wavetable model: with |E|
// the enclosure of magnitudes of E, G = [g], Wn = [w] (NaN: the whole line),
// o = |E| + D, r = G + Wn, t = o · r and t' its bounds times 2^-53 stepped
// outward, x = upper((D · r + |E| · (Wn + [l] · [a, b])) + (t' + [2^-1074])).
// ok when x is ±0 or positive and finite. D is the amplitude channel's
// remainder bound, g the geometry's magnitude bound, w the classification's
// segment bound and E the amplitude over the panel.
[[nodiscard]] ModelAllowance model_allowance(double a, double b, dsp_core::Enclosure d,
                                             dsp_core::Enclosure e, double g, double w,
                                             double l) noexcept;

} // namespace mixture

namespace bernstein {

// I_j ⊇ ∫_c^d B_j(t) dt = (d - c)/8 Σ_f B_j(c^(7-f), d^f), the blossoms
// formed by de Casteljau steps with y = 1 - x clamped into [0, 1] (a product
// with a factor whose upper bound is 0.0 exactly zero, a sum with an exact
// zero the other term, every update clamped into [0, 1]), summed over the
// eight rows and scaled by the width (d - c clamped, times 0.125, stepped
// outward). c = d gives exact zeros, (0, 1) exactly [0.125, 0.125].
[[nodiscard]] LaneEnclosures panel_integrals(double c, double d) noexcept;

// lane_j · w, exactly zero when either upper bound is exactly 0.0 (otherwise
// interval::mul), each bound then clamped into [0, 0.125].
[[nodiscard]] LaneEnclosures scale_lanes(const LaneEnclosures& lanes,
                                         dsp_core::Enclosure w) noexcept;

} // namespace bernstein

namespace controls {

// The frequency and the position channel over the panel's centred time
// (ChannelView::value_widened); none without a time or with a bound that is
// not finite.
[[nodiscard]] std::optional<std::array<dsp_core::Enclosure, 2>>
frequency_position_enclosures(MixtureChannels& channels, std::uint64_t i, double begin,
                              double end) noexcept;

// The amplitude channel over the panel's centred time: its order-0
// coefficient times [1, 1] unless exactly zero; none without a time or with
// a bound that is not finite.
[[nodiscard]] std::optional<dsp_core::Enclosure>
amplitude_enclosure(MixtureChannels& channels, std::uint64_t i, double begin, double end) noexcept;

} // namespace controls

} // namespace synth_core::phase_reconstruction
