// The centred time span of a panel.
#include "synth/phase_reconstruction/integration/mixture/panel_time.hpp"

#include <synth_core/synth/phase_reconstruction/interpolation.hpp>

#include <dsp_core/enclosure/interval.hpp>

#include <cmath>

namespace synth_core::phase_reconstruction::completion {

namespace interval = dsp_core::interval;

// Maps the panel to sample time in [0, 1] and shifts it so that the sample's centre is 0. For i =
// 8 and [0, 0.5] that is [0.25, 0.265625], then [-0.25, -0.234375]. An empty-width panel with
// begin equal to end is accepted.
std::optional<dsp_core::Enclosure> centered_panel_time(std::uint64_t i, double begin,
                                                       double end) noexcept {
    if (i >= dense_points || !std::isfinite(begin) || !std::isfinite(end) || end < begin ||
        end > 1.0 || begin < 0.0) {
        return std::nullopt;
    }
    const auto index = static_cast<double>(i);
    // The clamp keeps rounding in the interval steps from pushing a bound outside the sample, as
    // could happen at i = 0 with begin 0 or at i = 31 with end 1.
    const dsp_core::Enclosure sample = interval::clamp(
        interval::div(interval::add({index, index}, {begin, end}), {32.0, 32.0}), 0.0, 1.0);
    return interval::sub(sample, {0.5, 0.5});
}

} // namespace synth_core::phase_reconstruction::completion
