// The exact enclosures the validated integration's steps keep reaching for.
#pragma once

#include <dsp_core/enclosure/enclosure.hpp>

namespace synth_core::phase_reconstruction::enclosure_constants {

inline constexpr dsp_core::Enclosure zero{0.0, 0.0};
inline constexpr dsp_core::Enclosure one{1.0, 1.0};

} // namespace synth_core::phase_reconstruction::enclosure_constants
