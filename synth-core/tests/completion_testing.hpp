// What the completion tests share: a sample with steady controls (an affine
// phase, constant amplitude, frequency and position), the expansion of one
// of its panels, and 113-bit references of the panel's lane moments.
#pragma once

#include "synth/phase_reconstruction/integration/controls/channel.hpp"
#include "synth/phase_reconstruction/integration/mixture/panels.hpp"
#include "synth/phase_reconstruction/integration/taylor/series.hpp"

#include "panel_expansion_testing.hpp"
#include "validated_reference.hpp"

#include <array>
#include <cstdint>
#include <functional>

namespace completion_testing {

namespace pr = synth_core::phase_reconstruction;
using dsp_core::Enclosure;
using validated_reference::Wide;

struct SteadyControls {
    double phase = 0.27; // turns at the sample's middle
    double slope = 0.01; // turns per output sample
    double amplitude = 0.8;
    double frequency = 440.0;
    double position = 0.3;
    double wobble = 0.0; // the phase's t^4 coefficient
};

// The sample's four channels over general tables, its shared basis cell, and
// the expansion of a panel built the way the completion builds it.
struct SteadySample {
    SteadyControls controls;
    std::array<pr::ChannelCoefficients, 4> coefficients = coefficients_of(controls);
    std::array<pr::GeneralTable, 4> tables{};
    pr::MixtureChannels channels = views();
    pr::SharedTaylorBasisCell basis_cell;

    explicit SteadySample(const SteadyControls& c = {}) : controls(c) {}
    SteadySample(const SteadySample&) = delete;
    SteadySample& operator=(const SteadySample&) = delete;

    static std::array<pr::ChannelCoefficients, 4> coefficients_of(const SteadyControls& c) {
        std::array<pr::ChannelCoefficients, 4> out{};
        out[0][0] = {c.phase, c.phase};
        out[0][1] = {c.slope, c.slope};
        out[0][4] = {c.wobble, c.wobble};
        out[1][0] = {c.amplitude, c.amplitude};
        out[2][0] = {c.frequency, c.frequency};
        out[3][0] = {c.position, c.position};
        return out;
    }

    [[nodiscard]] std::uint64_t phase_degree() const {
        return controls.wobble != 0.0 ? 4 : (controls.slope != 0.0 ? 1 : 0);
    }

    pr::MixtureChannels views() {
        return {
            {pr::ChannelView(coefficients[0], tables[0], phase_degree()),
             pr::ChannelView(coefficients[1], tables[1], 0),
             pr::ChannelView(coefficients[2], tables[2], 0),
             pr::ChannelView(coefficients[3], tables[3], 0)},
            {Enclosure{0.0, 0.0}, Enclosure{0.0, 0.0}, Enclosure{0.0, 0.0}, Enclosure{0.0, 0.0}}};
    }

    // The expansion of [begin, end] of dense interval i about its midpoint.
    pr::PanelExpansion expand(std::uint64_t i, double begin, double end) {
        return panel_expansion_testing::expand(channels, &basis_cell, i, begin, end);
    }

    // The phase (turns) at local time τ of dense interval i.
    [[nodiscard]] Wide phase_at(std::uint64_t i, Wide tau) const {
        const Wide t = (Wide(i) + tau) / 32 - Wide(0.5);
        return Wide(controls.phase) + Wide(controls.slope) * t +
               Wide(controls.wobble) * t * t * t * t;
    }
};

// ∫ from begin to end of B_j(τ) f(τ) dτ for the eight lanes, by a 40-point
// Gauss rule (the integrands are smooth; the rule's error is far below any
// enclosure's width).
inline std::array<Wide, 8> lane_moments(double begin, double end,
                                        const std::function<Wide(Wide)>& f) {
    static const validated_reference::GaussRule rule = validated_reference::gauss_rule(40);
    std::array<Wide, 8> out{};
    const Wide width = Wide(end) - Wide(begin);
    for (std::size_t n = 0; n < rule.nodes.size(); ++n) {
        const Wide tau = Wide(begin) + width * rule.nodes[n];
        const Wide value = f(tau) * rule.weights[n] * width;
        for (unsigned j = 0; j < 8; ++j) {
            out[j] += validated_reference::bernstein(j, tau) * value;
        }
    }
    return out;
}

} // namespace completion_testing
