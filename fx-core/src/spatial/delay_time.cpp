// Tempo-synced delay times and the exact-cutoff one-pole.
#include <fx_core/spatial/delay_time.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fx_core {

// Converts a delay setting to frames and a cutoff to a filter coefficient. Nonzero beats override
// ms: one beat at 120 bpm is 500 ms, before clamping to the synced limits.
double delay_time_frames(double ms, double beats, double tempo_bpm, double sample_rate) noexcept {
    const double time_ms = beats != 0.0 ? std::clamp(beats * 60000.0 / tempo_bpm,
                                                     min_synced_delay_ms, max_synced_delay_ms)
                                        : ms;
    return time_ms * sample_rate * 0.001;
}

// Here u equals 1 - cos(2 pi f / fs), formed from a sine to keep precision at low cutoffs. At a
// quarter of the rate u is 1 and the result about 0.732.
float exact_cutoff_coefficient(float cutoff_hz, float sample_rate) noexcept {
    const float s = std::sin(std::numbers::pi_v<float> * cutoff_hz / sample_rate);
    const float u = 2.0F * s * s;
    return std::sqrt((2.0F + u) * u) - u;
}

} // namespace fx_core
