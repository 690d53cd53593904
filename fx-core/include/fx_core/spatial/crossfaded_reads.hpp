// Reads of a history buffer through a delay crossfade: the read at the
// current delay when no fade runs (weight 1), else previous read +
// (current read - previous read) x weight.
#pragma once

#include <fx_core/history/history_buffer.hpp>
#include <fx_core/spatial/delay_crossfade.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace fx_core {

// The blend of two reads by a fade's weight.
[[nodiscard]] inline double blend(double previous, double current, double weight) noexcept {
    return previous + (current - previous) * weight;
}

// `read` at the fade's current value, blended with the read at its previous
// value while the fade runs: the one rule of every crossfaded read.
template <typename Value, typename Read>
[[nodiscard]] double crossfaded(const Crossfade<Value>& fade, Read&& read) noexcept {
    const double current = read(fade.current);
    if (fade.weight == 1.0) {
        return current;
    }
    return blend(read(fade.previous), current, fade.weight);
}

// A cubic read of one line at a crossfaded delay in frames.
[[nodiscard]] double crossfaded_cubic(const HistoryBuffer& line,
                                      const Crossfade<double>& delay) noexcept;

// A linear read of one of eight taps: each tap's own delay fade blends its
// old and new delay, and the tap fade blends the old and the new tap.
[[nodiscard]] double crossfaded_tap(const HistoryBuffer& line,
                                    std::span<const Crossfade<double>, 8> taps,
                                    const Crossfade<std::uint32_t>& tap) noexcept;

// A cubic read at `ms` milliseconds scaled by a crossfaded size:
// size x ms x samples_per_ms frames.
[[nodiscard]] double crossfaded_scaled(const HistoryBuffer& line, const Crossfade<double>& size,
                                       double ms, double samples_per_ms) noexcept;

// The voice offsets of a spread of taps: voice i sits at the spread times
// {0, 1, 1/3, 2/3}[i] past the base.
inline constexpr std::array<double, 4> voice_spread_steps{0.0, 1.0, 1.0 / 3.0, 2.0 / 3.0};

// A cubic read for chorus voice `voice` (0 ..= 3) at spread x step + base +
// offset frames, the pair (base, spread) crossfaded.
[[nodiscard]] double crossfaded_voice(const HistoryBuffer& line,
                                      const Crossfade<DelayPair>& base_spread, std::size_t voice,
                                      double offset) noexcept;

} // namespace fx_core
