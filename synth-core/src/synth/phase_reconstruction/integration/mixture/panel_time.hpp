// The time span of a panel of a dense interval within the output sample.
#pragma once

#include <dsp_core/enclosure/enclosure.hpp>

#include <cstdint>
#include <optional>

namespace synth_core::phase_reconstruction::completion {

// The centred sample time of the panel [begin, end] of dense interval i:
// ([i, i] + [begin, end]) / [32, 32] with both bounds clamped into [0, 1],
// minus [0.5, 0.5], each operation outward. None for i >= 32, a non-finite
// bound, begin < 0, end > 1 or end < begin.
[[nodiscard]] std::optional<dsp_core::Enclosure> centered_panel_time(std::uint64_t i, double begin,
                                                                     double end) noexcept;

} // namespace synth_core::phase_reconstruction::completion
