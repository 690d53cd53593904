// The channels of a sample over one panel.
#include "synth/phase_reconstruction/integration/mixture/components.hpp"

#include "synth/phase_reconstruction/enclosure_constants.hpp"

#include "synth/phase_reconstruction/integration/mixture/panel_time.hpp"
#include "synth/phase_reconstruction/integration/mixture/panels.hpp"

#include <dsp_core/enclosure/interval.hpp>

#include <algorithm>
#include <cmath>
#include <span>

namespace synth_core::phase_reconstruction::mixture {

namespace {

namespace interval = dsp_core::interval;
using dsp_core::Enclosure;

using phase_reconstruction::enclosure_constants::one;

// The one place where d is checked; n, b and c are left to centered_panel_time. d is not compared
// with c - b, so the caller must keep the two consistent: the span comes from b and c alone, while
// h comes from d.
std::optional<Enclosure> span_of(std::uint64_t n, double b, double c, double d) noexcept {
    if (!std::isfinite(d) || !(d > 0.0)) {
        return std::nullopt;
    }
    return completion::centered_panel_time(n, b, c);
}

// A single infinite or NaN bound rejects the whole set, so callers get complete finite results or
// none.
bool all_finite(std::span<const Enclosure> values) noexcept {
    return std::all_of(values.begin(), values.end(), interval::has_finite_bounds);
}

// Both branches aim at coefficients in the panel's local variable s. With time t + h s, the
// order-a term carries h^a, so that factor is folded into the coefficient here.
std::array<ChannelCoefficients, 2> taylor_pair(MixtureChannels& channels, Enclosure t, Enclosure h,
                                               bool vector) noexcept {
    std::array<ChannelCoefficients, 2> out{};
    for (std::size_t k = 0; k < 2; ++k) {
        ChannelView& channel = channels.channels[k];
        if (vector) {
            out[k] = channel.panel_coefficients(true, t, h);
            continue;
        }
        // Invariant of the loop: on reaching order a, power encloses h^a, starting from [1, 1] at
        // order 0. For d = 1, h is 1/32 and order 2 is scaled by 1/1024.
        Enclosure power = one;
        for (std::size_t a = 0; a < channel_terms; ++a) {
            out[k][a] = interval::mul_exact_zero(channel.taylor_coefficient(a, t), power);
            // The last order needs no further power, so the product that nobody would read is
            // skipped.
            if (a + 1 < channel_terms) {
                power = interval::mul_exact_zero(power, h);
            }
        }
    }
    return out;
}

} // namespace

std::optional<std::array<Enclosure, 2>> component_values(MixtureChannels& channels, std::uint64_t n,
                                                         double b, double c, double d) noexcept {
    const std::optional<Enclosure> t = span_of(n, b, c, d);
    if (!t) {
        return std::nullopt;
    }
    // Both channels are read over the same span, so the two enclosures hold together for every
    // time in the panel.
    const std::array<Enclosure, 2> out{channels.channels[0].polynomial_widened(*t),
                                       channels.channels[1].polynomial_widened(*t)};
    if (!all_finite(out)) {
        return std::nullopt;
    }
    return out;
}

std::optional<std::array<Enclosure, 4>> component_enclosure(MixtureChannels& channels,
                                                            std::uint64_t n, double b, double c,
                                                            double d) noexcept {
    // This call must succeed first: frequency_position_enclosures is not given d, so the check on
    // d comes only from component_values.
    const std::optional<std::array<Enclosure, 2>> first = component_values(channels, n, b, c, d);
    if (!first) {
        return std::nullopt;
    }
    const std::optional<std::array<Enclosure, 2>> rest =
        controls::frequency_position_enclosures(channels, n, b, c);
    if (!rest) {
        return std::nullopt;
    }
    return std::array<Enclosure, 4>{(*first)[0], (*first)[1], (*rest)[0], (*rest)[1]};
}

std::optional<std::array<ChannelCoefficients, 2>> component_taylor(MixtureChannels& channels,
                                                                   std::uint64_t n, double b,
                                                                   double c, double d,
                                                                   bool vector) noexcept {
    // An invalid span returns before any channel is read, so a rejected panel leaves the channel
    // tables as they were.
    const std::optional<Enclosure> t = span_of(n, b, c, d);
    if (!t) {
        return std::nullopt;
    }
    // One dense interval is 1/32 of an output sample, so a half-width panel with d = 0.5 gets h
    // around 0.015625. Dividing as intervals keeps any rounding of the quotient inside h.
    const Enclosure h = interval::div({d, d}, {32.0, 32.0});
    std::array<ChannelCoefficients, 2> out = taylor_pair(channels, *t, h, vector);
    if (!all_finite(out[0]) || !all_finite(out[1])) {
        return std::nullopt;
    }
    return out;
}

std::optional<std::array<ChannelCoefficients, 4>>
refine_component_enclosure(MixtureChannels& channels, std::uint64_t n, double b, double c, double d,
                           bool vector) noexcept {
    // Here `vector` selects between the batch read and the order-by-order loop for channels 0 and
    // 1, whereas channels 2 and 3 below go through panel_coefficients either way and merely
    // receive the flag.
    const std::optional<std::array<ChannelCoefficients, 2>> first =
        component_taylor(channels, n, b, c, d, vector);
    if (!first) {
        return std::nullopt;
    }
    // Dereferencing without a test is sound because component_taylor has just obtained a span from
    // the same n, b and c.
    const Enclosure t = *completion::centered_panel_time(n, b, c);
    const Enclosure h = interval::div({d, d}, {32.0, 32.0});
    std::array<ChannelCoefficients, 4> out{(*first)[0], (*first)[1],
                                           channels.channels[2].panel_coefficients(vector, t, h),
                                           channels.channels[3].panel_coefficients(vector, t, h)};
    // Channels 0 and 1 have already passed this test in component_taylor; the pass matters for
    // channels 2 and 3.
    for (const ChannelCoefficients& channel : out) {
        if (!all_finite(channel)) {
            return std::nullopt;
        }
    }
    return out;
}

} // namespace synth_core::phase_reconstruction::mixture
