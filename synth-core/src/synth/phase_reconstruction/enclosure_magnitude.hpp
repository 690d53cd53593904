// The enclosure of the magnitudes an enclosure holds.
#pragma once

#include <dsp_core/enclosure/enclosure.hpp>

#include <algorithm>

namespace synth_core::phase_reconstruction {

// |[a, b]|: [a, b] when a >= 0, [-b, -a] when b <= 0, else [0, max(-a, b)].
// Exact: no bound is rounded.
[[nodiscard]] constexpr dsp_core::Enclosure magnitude_enclosure(dsp_core::Enclosure e) noexcept {
    if (e.lower >= 0.0) {
        return e;
    }
    if (e.upper <= 0.0) {
        return {-e.upper, -e.lower};
    }
    return {0.0, std::max(-e.lower, e.upper)};
}

} // namespace synth_core::phase_reconstruction
