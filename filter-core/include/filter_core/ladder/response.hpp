// The ladder's slope blend: one response whose steepness moves continuously
// from 6 to 24 dB per octave by blending neighbouring taps.
//
// With t = slope/6 - 1 (0 ... 3), i = floor(t) and j = min(i, 2), the result
// is row[i] + (row[j + 1] - row[i]) (t - i): 6, 12, 18 and 24 dB per octave
// give the four taps exactly and values between blend two neighbours
// linearly. Blending taps rather than moving poles keeps the cutoff where it
// is while the slope changes.
#pragma once

#include <filter_core/ladder/ladder.hpp>

#include <cstdint>

namespace filter_core::ladder {

// Which row of taps the blend reads. A byte outside the enumeration reads the
// low-pass row.
enum class SlopeMode : std::uint8_t {
    LowPass = 0,
    HighPass = 1,
};

inline constexpr double minimum_slope_db_per_octave = 6.0;
inline constexpr double maximum_slope_db_per_octave = 24.0;

// `slope` in dB per octave: non-finite becomes 24, then clamped to 6 ... 24.
[[nodiscard]] double slope_response(const LadderOutputs& outputs, SlopeMode mode,
                                    double slope) noexcept;
// The same in binary32.
[[nodiscard]] float slope_response_f32(const LadderOutputs32& outputs, SlopeMode mode,
                                       float slope) noexcept;

} // namespace filter_core::ladder
