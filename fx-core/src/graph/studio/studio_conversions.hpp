// The three value conversions of the studio dispatch: the form in which a
// kind receives its values differs from the descriptor order for the
// harmonic tremolo (a division index becomes beats per cycle), the stereo
// chorus and the true-peak limiter (reordered). Construction and every
// parameter hand-off convert the same way, so a kind always receives one
// form.
#pragma once

#include <fx_core/spatial/delay_time.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace fx_core::studio {

// The harmonic tremolo's timing divisions: its name and beats per cycle (0:
// free time, the rate in Hz).
struct TremoloDivision {
    std::string_view name;
    double beats;
};

inline constexpr std::array<TremoloDivision, 8> tremolo_divisions{{
    {"Free time", timing_division_beats[0]},
    {"1/4", timing_division_beats[1]},
    {"1/8D", timing_division_beats[2]},
    {"1/4T", timing_division_beats[3]},
    {"1/8", timing_division_beats[4]},
    {"1/16D", timing_division_beats[5]},
    {"1/8T", timing_division_beats[6]},
    {"1/16", timing_division_beats[7]},
}};

// Beats per cycle of division `index`; an index of 8 or more (beyond its
// descriptor's range) is a program fault.
[[nodiscard]] double tremolo_beats_per_cycle(double index) noexcept;

// The harmonic tremolo's 17 values with value 4 (`tremolo_division`)
// replaced by its beats per cycle.
[[nodiscard]] std::array<double, 17>
harmonic_tremolo_values(std::span<const double, 17> values) noexcept;

// The stereo chorus's values as its processor takes them: `lfo_rate_hz`,
// `cycle_beats`, `base_delay_ms`, `mod_depth_ms`, `tap_spread_ms`, `spread`,
// `stereo_phase`, `wave_shape`, `drift`, `low_cut_hz`, `high_cut_hz`,
// `width`, `gain_db`, `mix`, and the voice count clamped to 0 ..= 255.
struct StereoChorusValues {
    std::array<double, 14> values{};
    std::uint8_t voices = 0;

    friend bool operator==(const StereoChorusValues&, const StereoChorusValues&) = default;
};
[[nodiscard]] StereoChorusValues stereo_chorus_values(std::span<const double, 15> values) noexcept;

// The true-peak limiter's values as binary32 in the order `input_trim_db`,
// `ceiling_dbtp`, `release_ms`, `hold_ms`, `program_release`, `stereo_link`,
// `release_link`, `gain_contour`.
[[nodiscard]] std::array<float, 8> limiter_values(std::span<const double, 8> values) noexcept;

} // namespace fx_core::studio
