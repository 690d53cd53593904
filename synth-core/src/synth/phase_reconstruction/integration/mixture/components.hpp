// The four control channels of a sample evaluated together over a panel of a
// dense interval: their enclosures over its time span, and their Taylor
// forms in the panel's local variable s in [0, 1].
//
// A panel is the sub-range [b, c] (0 <= b <= c <= 1) of dense interval n;
// its time span is completion::centered_panel_time(n, b, c), and d is its
// width in dense intervals, so h = [d, d] / [32, 32] in output samples. Every
// operation returns none when the span has none, d is not a positive finite
// number, or a result has a bound that is not finite: the caller then treats
// the panel as not enclosable. The channels' tables fill as they are read.
#pragma once

#include "synth/phase_reconstruction/integration/controls/channel.hpp"

#include <dsp_core/enclosure/enclosure.hpp>

#include <array>
#include <cstdint>
#include <optional>

namespace synth_core::phase_reconstruction::mixture {

// Channels 0 and 1 (total phase, amplitude) over the span: the order-0
// coefficient times [1, 1] unless exactly zero, whatever the degree (a
// degree-0 channel so comes out two steps wider than its c_0).
[[nodiscard]] std::optional<std::array<dsp_core::Enclosure, 2>>
component_values(MixtureChannels& channels, std::uint64_t n, double b, double c, double d) noexcept;

// component_values, then channels 2 and 3 (frequency, position) by
// ChannelView::value_widened; the four in channel order.
[[nodiscard]] std::optional<std::array<dsp_core::Enclosure, 4>>
component_enclosure(MixtureChannels& channels, std::uint64_t n, double b, double c,
                    double d) noexcept;

// The Taylor forms of channels 0 and 1 over the panel: with `vector`,
// ChannelView::panel_coefficients at the span with h; without it,
// taylor_coefficient(a) ⊗ h^a order by order, degree 0 included.
[[nodiscard]] std::optional<std::array<ChannelCoefficients, 2>>
component_taylor(MixtureChannels& channels, std::uint64_t n, double b, double c, double d,
                 bool vector) noexcept;

// component_taylor for channels 0 and 1, then ChannelView::panel_coefficients
// for channels 2 and 3; the four in channel order.
[[nodiscard]] std::optional<std::array<ChannelCoefficients, 4>>
refine_component_enclosure(MixtureChannels& channels, std::uint64_t n, double b, double c, double d,
                           bool vector) noexcept;

} // namespace synth_core::phase_reconstruction::mixture
