// Delay times of the tempo-synced delays, and the one-pole coefficient their
// feedback filters use.
#pragma once

#include <array>

namespace fx_core {

// The longest and shortest tempo-synced delay, in ms.
inline constexpr double min_synced_delay_ms = 1.0;
inline constexpr double max_synced_delay_ms = 2000.0;

// Beats per cycle of the eight timing divisions the tempo-synced kinds
// offer: free time (0: the kind's own time), 1/4, 1/8D, 1/4T, 1/8, 1/16D,
// 1/8T and 1/16.
inline constexpr std::array<double, 8> timing_division_beats{0.0, 1.0,   0.75,      2.0 / 3.0,
                                                             0.5, 0.375, 1.0 / 3.0, 0.25};

// A delay in frames: with `beats` not 0, beats x 60000 / tempo ms held to
// 1 ..= 2000, else `ms`; times rate x 0.001.
[[nodiscard]] double delay_time_frames(double ms, double beats, double tempo_bpm,
                                       double sample_rate) noexcept;

// The coefficient of the one-pole low-pass y += (x - y) q whose -3 dB point
// is exactly `cutoff_hz`: u = 2 sin^2(pi f / fs), q = sqrt((2 + u) u) - u.
// Binary32.
[[nodiscard]] float exact_cutoff_coefficient(float cutoff_hz, float sample_rate) noexcept;

} // namespace fx_core
