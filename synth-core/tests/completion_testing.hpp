// What the completion tests share: a sample with steady controls (an affine
// phase, constant amplitude, frequency and position), the expansion of one
// of its panels, and 113-bit references of the panel's lane moments.
#pragma once

#include "synth/phase_reconstruction/integration/controls/channel.hpp"
#include "synth/phase_reconstruction/integration/mixture/panel_time.hpp"
#include "synth/phase_reconstruction/integration/mixture/panels.hpp"
#include "synth/phase_reconstruction/integration/taylor/series.hpp"

#include "validated_reference.hpp"

#include <dsp_core/enclosure/interval.hpp>

#include <gtest/gtest.h>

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
        namespace interval = dsp_core::interval;
        pr::PanelExpansion e;
        e.state = pr::PanelExpansionState::Portable;
        e.views = channels;
        e.basis_cell = &basis_cell;
        e.interval = i;
        e.begin = begin;
        e.end = end;
        e.midpoint = 0.5 * end + 0.5 * begin;
        e.half_width = 0.5 * (end - begin);
        const std::optional<Enclosure> at =
            pr::completion::centered_panel_time(i, e.midpoint, e.midpoint);
        EXPECT_TRUE(at);
        const Enclosure scale = interval::div(interval::point(e.half_width), interval::point(32.0));
        for (std::size_t k = 0; k < 4; ++k) {
            e.channels[k] = channels.channels[k].panel_coefficients(false, *at, scale);
        }
        const Enclosure h = interval::point(e.midpoint);
        const Enclosure g = interval::point(e.half_width);
        e.begin_coordinate = interval::div(interval::sub(interval::point(begin), h), g);
        e.end_coordinate = interval::div(interval::sub(interval::point(end), h), g);
        e.integrals = pr::bernstein::panel_integrals(begin, end);
        return e;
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
