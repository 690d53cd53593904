// Test support for instruments: rendering into fresh planes, waiting for
// silence, and measuring a pitch in the rendered sound.
#pragma once

#include <synth_core/synth/instrument/contract/instrument_model.hpp>

#include <cstddef>
#include <vector>

namespace synth_core::testing {

struct Render {
    std::vector<float> left;
    std::vector<float> right;
};

// Renders `frames` frames in blocks of 256 into fresh zeroed planes.
Render render(InstrumentModel& instrument, std::size_t frames);

// Renders one frame at a time until the instrument is silent; the frames it
// took, or `limit`.
std::size_t frames_until_idle(InstrumentModel& instrument, std::size_t limit);

// The strongest frequency within ±1.5 % of `expected` in the Hann-windowed,
// zero-padded spectrum of `x` at `sample_rate`, refined by a parabola
// through the log magnitudes of the three bins at the peak.
double spectral_peak(const std::vector<float>& x, double expected, double sample_rate);

} // namespace synth_core::testing
